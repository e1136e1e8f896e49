#pragma once

// The write-back's log: plain lines beginning "orvane writeback: ", in the file provider's subsystem.

#include "platform/log/Log.h"

namespace orvane {

inline const log::Logger& writeBackLog() {
  static const log::Logger logger("app.orvane.desktop.fileprovider", "writeback");
  return logger;
}

}  // namespace orvane
