#pragma once

// How the Transfer model posts its two notifications. Main thread.

#include <string>

namespace orvane::app {

class TransferNotifying {
 public:
  virtual ~TransferNotifying() = default;
  virtual void notifyTransferReady(const std::string& shareURL, const std::string& manageURL) = 0;
  virtual void notifyTransferFailed(const std::string& message) = 0;
};

}  // namespace orvane::app
