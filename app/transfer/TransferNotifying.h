#pragma once

// How the Transfer model tells the user about a finished or failed Transfer outside the panel.
// Main thread only; neither call fails.

#include <string>

#include "platform/url/URL.h"

namespace orvane::app {

class TransferNotifying {
 public:
  virtual ~TransferNotifying() = default;

  // "Transfer link ready": the link, and the page where Transfers are managed.
  virtual void notifyTransferReady(const url::URL& shareURL, const url::URL& manageURL) = 0;
  // "Transfer didn't finish" with message as its body.
  virtual void notifyTransferFailed(const std::string& message) = 0;
};

}  // namespace orvane::app
