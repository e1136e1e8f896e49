#pragma once

// The one-time login-item registration at launch, and how a launch by it is recognised.
// Only a program run from the installed binary folder registers itself: a build tree or any other
// copy never does, and does not use up the one attempt. registerLoginItemIfNeeded touches the disk
// and waits for it: any thread but the main one. isLaunchedAsLoginItem: any thread.

#include <QStringList>

#include <filesystem>

#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/LoginItem.h"

namespace orvane::app {

inline constexpr const char* loginItemAttemptKey = "didAttemptLoginItemAutoRegistration";

// standard: the standard defaults, written before it returns (not written behind), so that a flag
// that cannot be kept stops the attempt. executable: this program's path; installedBinDir: where the
// installation puts it (the build's install prefix's bin folder).
void registerLoginItemIfNeeded(const defaults::UserDefaults& standard, const std::filesystem::path& executable,
                               const std::filesystem::path& installedBinDir, desktop::LoginItem& loginItem);

// Whether executable is the installed program (in installedBinDir), not a build tree's or a copy.
bool runsFromInstallation(const std::filesystem::path& executable, const std::filesystem::path& installedBinDir);

// The autostart entry starts us with "--login-item".
bool isLaunchedAsLoginItem(const QStringList& arguments);

}  // namespace orvane::app
