#pragma once

// The system-log areas of the application state; lines carry the prefixes "orvane sync: ",
// "orvane sync watchdog: ", "orvane auth: " or "[sync] ".

#include "platform/log/Log.h"

namespace orvane::app {

inline log::Logger syncLog() { return log::Logger("app.orvane.desktop", "sync"); }

inline log::Logger authLog() { return log::Logger("app.orvane.desktop", "auth"); }

}  // namespace orvane::app
