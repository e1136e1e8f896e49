/*
 * Returns the one notification name, built once on first call, shared by poster and observer.
 */
#include "kit/transfer/TransferStagedSignal.h"

namespace orvane::TransferStagedSignal {

const std::string& notificationName() {
  static const std::string name = "app.orvane.desktop.transferStaged";
  return name;
}

}  // namespace orvane::TransferStagedSignal
