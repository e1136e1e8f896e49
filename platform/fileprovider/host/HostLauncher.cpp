#include "platform/fileprovider/host/HostLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/concurrency/LaunchTask.h"
#include "platform/fileprovider/host/DomainControlError.h"

extern char** environ;

namespace orvane::fileprovider::host {

HostLauncher spawnHostProgram(std::filesystem::path program) {
  return [program = std::move(program)] {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      throw DomainControlError(DomainControlError::Kind::launchFailed,
                               "cannot start " + path + ": " + std::strerror(rc), rc);
    }
    launchTask([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    });
  };
}

}  // namespace orvane::fileprovider::host
