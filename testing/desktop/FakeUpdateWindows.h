#pragma once

// Update windows for tests: each window as one line, "up to date 0.1.0", "available 2.0 <url>",
// "failed <reason>".

#include <string>
#include <vector>

#include "platform/desktop/UpdateWindows.h"

namespace orvane::test {

class FakeUpdateWindows final : public desktop::UpdateWindows {
 public:
  void showUpToDate(const std::string& v) override { shown.push_back("up to date " + v); }
  void showAvailable(const std::string& v, const std::string& url) override {
    shown.push_back("available " + v + " " + url);
  }
  void showFailed(const std::string& reason) override { shown.push_back("failed " + reason); }
  std::vector<std::string> shown;
};

}  // namespace orvane::test
