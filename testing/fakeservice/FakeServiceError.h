#pragma once

// A test set the fake service up wrongly, or the service could not start.

#include <exception>
#include <string>
#include <utility>

namespace orvane::testing {

class FakeServiceError : public std::exception {
 public:
  enum class Kind { cannotListen, unknownUser, unknownQuivel, unknownRecord, duplicateRecord, invalidChange };
  FakeServiceError(Kind k, std::string d) : kind(k), detail(std::move(d)) {}
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
};

}  // namespace orvane::testing
