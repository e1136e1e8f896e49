#pragma once

// The extension's logs, in the file provider's subsystem: plain lines ("orvane fileprovider: ",
// "orvane fp: ", the enumerator's "[OrvaneEnumerator] ...") and the content download's
// structured "hydration" category. Never a token or a download address's query.

#include "platform/log/Log.h"

namespace orvane::extension {

inline const log::Logger& extensionLog() {
  static const log::Logger logger("app.orvane.desktop.fileprovider", "extension");
  return logger;
}

inline const log::Logger& hydrationLog() {
  static const log::Logger logger("app.orvane.desktop.fileprovider", "hydration");
  return logger;
}

}  // namespace orvane::extension
