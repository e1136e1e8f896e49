#pragma once

// Browser opener for tests: records every URL it was asked to open.

#include <string>
#include <vector>

#include "platform/desktop/BrowserOpener.h"

namespace orvane::test {

class FakeBrowserOpener final : public desktop::BrowserOpener {
 public:
  void open(const std::string& url) override { opened.push_back(url); }
  std::vector<std::string> opened;
};

}  // namespace orvane::test
