#pragma once

#include "platform/log/Log.h"

namespace orvane::fileprovider::host {

// The log category every part of the host writes under.
inline const log::Logger& hostLog() {
  static const log::Logger logger("app.orvane.desktop.fileprovider", "host");
  return logger;
}

}  // namespace orvane::fileprovider::host
