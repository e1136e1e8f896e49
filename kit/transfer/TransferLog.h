#pragma once

// The Transfer service's log: plain lines beginning "orvane transfer: ". Never a password.

#include "platform/log/Log.h"

namespace orvane {

inline const log::Logger& transferLog() {
  static const log::Logger logger("app.orvane.desktop", "transfer");
  return logger;
}

}  // namespace orvane
