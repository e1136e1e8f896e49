#pragma once

// The URLError a call throws; a test failure, and a placeholder error, when it throws none.

#include <gtest/gtest.h>

#include "platform/http/URLError.h"

namespace orvane::testing {

template <typename F>
http::URLError expectURLError(F&& f) {
  try {
    f();
  } catch (const http::URLError& error) {
    return error;
  }
  ADD_FAILURE() << "no URLError thrown";
  return http::URLError(0, "none");
}

}  // namespace orvane::testing
