/*
 * Starts a program with posix_spawn, building argv from the request and passing the caller's
 * environment. A scoped SpawnAttributes object fills the attribute block with an empty signal
 * mask, default actions for all signals and, on request, a new session, and destroys it when it
 * leaves scope. A failure in attribute setup or in the spawn becomes WorkspaceError spawnFailed
 * with the error number.
 */
#include "platform/workspace/Spawn.h"

#include <signal.h>
#include <spawn.h>

#include <cstring>

#include "platform/workspace/WorkspaceError.h"

// The child gets the caller's environment unchanged.
extern char** environ;

namespace orvane::workspace {
namespace {

class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool newSession) {
    check(::posix_spawnattr_init(&attributes_));
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    // SETSIGMASK installs the empty mask and SETSIGDEF resets every signal in the full set to its
    // default action.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    int error = ::posix_spawnattr_setflags(&attributes_, flags);
    if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes_, &none);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes_, &all);
    // Destroyed here because a throwing constructor leaves the destructor unrun.
    if (error != 0) {
      ::posix_spawnattr_destroy(&attributes_);
      check(error);
    }
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  // A copy would destroy the same attribute block twice.
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  static void check(int error) {
    if (error != 0) {
      throw WorkspaceError(WorkspaceError::Kind::spawnFailed, error,
                           std::string("spawn attributes: ") + std::strerror(error));
    }
  }
  posix_spawnattr_t attributes_;
};

}  // namespace

pid_t spawnProgram(const SpawnRequest& request) {
  std::vector<std::string> arguments;
  arguments.reserve(request.arguments.size() + 1);
  arguments.push_back(request.program.string());
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  // The pointers point into arguments, which lives until posix_spawn returns.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const SpawnAttributes attributes(request.newSession);
  pid_t pid = 0;
  // glibc reports a failed exec here too, so a missing or non-executable program is an error now.
  const int error = ::posix_spawn(&pid, arguments.front().c_str(), nullptr, attributes.get(), argv.data(), environ);
  if (error != 0) {
    throw WorkspaceError(WorkspaceError::Kind::spawnFailed, error,
                         "cannot start " + arguments.front() + ": " + std::strerror(error));
  }
  return pid;
}

}  // namespace orvane::workspace
