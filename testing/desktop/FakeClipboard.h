#pragma once

// Clipboard for tests: keeps the last text put on it.

#include <optional>
#include <string>

#include "platform/desktop/Clipboard.h"

namespace orvane::test {

class FakeClipboard final : public desktop::Clipboard {
 public:
  void setText(const std::string& t) override { text = t; }
  std::optional<std::string> text;
};

}  // namespace orvane::test
