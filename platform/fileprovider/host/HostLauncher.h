#pragma once

// Starting the file-provider host when none answers. A launcher starts the host and returns at
// once, without waiting for it to listen; it throws DomainControlError launchFailed when it
// cannot start it. Tests inject their own.

#include <filesystem>
#include <functional>

namespace orvane::fileprovider::host {

using HostLauncher = std::function<void()>;

// Runs the program (no shell, no arguments) in a session of its own, with stdin from /dev/null,
// and reaps it when it ends so no zombie stays behind.
HostLauncher spawnHostProgram(std::filesystem::path program);

}  // namespace orvane::fileprovider::host
