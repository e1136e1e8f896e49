#pragma once

// Alerts for tests: records each alert instead of running it.

#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/Alerts.h"

namespace orvane::test {

class FakeAlerts final : public desktop::Alerts {
 public:
  void show(const std::string& message, const std::string& informative) override {
    shown.emplace_back(message, informative);
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

}  // namespace orvane::test
