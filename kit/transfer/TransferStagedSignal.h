#pragma once

// The name of the notification with which the file provider wakes the application after it
// staged a transfer draft; poster and observer both take it from here.

#include <string>

namespace orvane::TransferStagedSignal {

const std::string& notificationName();

}  // namespace orvane::TransferStagedSignal
