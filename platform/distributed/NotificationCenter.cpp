/*
 * Posts and observes named signals as files in a signals folder. post creates the folder
 * privately, then opens the named file for writing and closes it. observe starts a shared watcher
 * on the folder and turns a system_error into a watch error. Both methods validate the name first,
 * so it can only name one file directly inside the folder.
 */
#include "platform/distributed/NotificationCenter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/container/Container.h"
#include "platform/container/PrivateDirectories.h"
#include "platform/distributed/NotificationCenterError.h"
#include "platform/distributed/ObservationWatcher.h"

namespace orvane::distributed {
namespace {

void validate(std::string_view name) {
  if (!isValidSignalName(name)) {
    throw NotificationCenterError(NotificationCenterError::Kind::invalidName, 0,
                                  "not a plain file name: a signal name names one file of the signals folder");
  }
}

}  // namespace

// The set is given as "/\0" with length 2 so that NUL is searched for too; built from the literal
// alone, the view would stop at the NUL. NAME_MAX limits the name in bytes.
bool isValidSignalName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= NAME_MAX &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

NotificationCenter::NotificationCenter(std::filesystem::path container)
    : folder_(std::move(container) / "signals") {}

NotificationCenter NotificationCenter::forAppGroup(std::string_view appGroup) {
  auto path = container::groupContainerPath(appGroup);
  if (!path) {
    throw NotificationCenterError(NotificationCenterError::Kind::noContainer, 0,
                                  "the application group container cannot be resolved");
  }
  return NotificationCenter(std::move(*path));
}

void NotificationCenter::post(std::string_view name) const {
  validate(name);
  // Any error code from the directory creation becomes a folder error carrying its errno.
  if (auto error = container::createPrivateDirectories(folder_)) {
    throw NotificationCenterError::systemCall(NotificationCenterError::Kind::folder, error.value(), "cannot create " + folder_.string());
  }
  const std::filesystem::path file = folder_ / std::string(name);
  // Opened for writing, so that closing it is the "closed after writing" event observers wait for.
  int fd;
  do {
    // O_NOFOLLOW refuses a symbolic link at the name. Without O_TRUNC, an existing file is
    // reopened unchanged, and the open is retried if a signal interrupts it.
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw NotificationCenterError::systemCall(NotificationCenterError::Kind::post, errno, "cannot post " + file.string());
  // On Linux, close releases the descriptor even when it reports EINTR, so that case counts as
  // success rather than being retried.
  if (::close(fd) != 0 && errno != EINTR) {
    throw NotificationCenterError::systemCall(NotificationCenterError::Kind::post, errno, "cannot post " + file.string());
  }
}

Observation NotificationCenter::observe(std::string name, std::function<void()> handler) const {
  validate(name);
  // Shared, so the watcher's thread can hold its own reference; Observation::end relies on this
  // when it is called from the handler.
  auto watcher = std::make_shared<Observation::Watcher>(folder_, std::move(name), std::move(handler));
  try {
    Observation::Watcher::start(watcher);
  } catch (const std::system_error& error) {
    throw NotificationCenterError(NotificationCenterError::Kind::watch, error.code().value(),
                                  std::string("cannot start the observer: ") + error.what());
  }
  return Observation(std::move(watcher));
}

}  // namespace orvane::distributed
