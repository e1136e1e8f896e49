/*
 * Makes the FileProvider folder private, then takes host.lock exclusively without waiting. The
 * lock lives as long as the HostLock object, so keeping that object alive keeps other hosts out.
 */
#include "platform/fileprovider/host/HostLock.h"

#include <cstring>

#include "platform/container/PrivateDirectories.h"
#include "platform/fileprovider/host/DomainControlError.h"

namespace orvane::fileprovider::host {

HostLock::HostLock(const std::filesystem::path& folder) {
  using Kind = DomainControlError::Kind;
  const auto file = folder / "host.lock";
  // createPrivateDirectories reports failure through the returned error_code, which becomes
  // lockFailed.
  if (auto error = container::createPrivateDirectories(folder)) {
    throw DomainControlError(Kind::lockFailed, "cannot create " + folder.string() + ": " + error.message(), error.value());
  }
  try {
    lock_ = std::make_unique<coordination::FileLock>(file, coordination::FileLock::Mode::exclusive,
                                                     coordination::FileLock::Wait::never);
  } catch (const coordination::FileLockError& error) {
    // Only a lock held by another process means a host is running; every other lock failure is
    // lockFailed with its errno.
    if (error.kind == coordination::FileLockError::Kind::held) {
      throw DomainControlError(Kind::hostRunning,
                               "orvane-fileprovider is already running for this user (" + file.string() + " is held)");
    }
    throw DomainControlError(Kind::lockFailed, error.what(), error.error);
  }
}

}  // namespace orvane::fileprovider::host
