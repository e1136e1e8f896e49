#pragma once

// What the user reads and what the draft row stores when a Transfer run fails: a message for the
// error screen and the failure notification, and a short snake_case code that survives a
// relaunch. Pure functions of the error; they never throw.

#include <exception>
#include <optional>
#include <string>

namespace orvane::app {

// The run had no database, no service or no quivel to send into.
class NoSessionError : public std::exception {
 public:
  const char* what() const noexcept override { return "no session"; }
};

// afterComplete: the service had already completed the Transfer, so nothing may claim that
// nothing was shared.
std::string userMessage(const std::exception_ptr& error, bool afterComplete = false);
std::string errorCode(const std::exception_ptr& error);
// The message of a stored error code, when the error itself is gone (a draft shown again):
// a service's own message is not stored, so "api_error" reads as the generic one.
std::string userMessageForCode(const std::optional<std::string>& code, bool afterComplete);

// Written by the launch pass for an upload that a quit cut off.
inline constexpr const char* interruptedErrorCode = "interrupted";
inline constexpr const char* interruptedMessage =
    "Orvane quit before this transfer finished uploading. Nothing was shared.";

}  // namespace orvane::app
