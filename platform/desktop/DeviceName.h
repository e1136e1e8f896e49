#pragma once

// The name of this computer as the user sees it, for the service's list of signed-in devices:
// the pretty host name (PRETTY_HOSTNAME in /etc/machine-info, as hostnamectl sets it), else the
// host name, else "Linux". Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::desktop {

// PRETTY_HOSTNAME's value in machine-info text (shell-style: quotes and backslash escapes).
std::optional<std::string> prettyHostname(std::string_view machineInfo);

std::string deviceName(const std::optional<std::string>& prettyHostname, const std::string& hostName);

// Reads /etc/machine-info and the kernel's host name.
std::string currentDeviceName();

}  // namespace orvane::desktop
