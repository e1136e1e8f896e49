#pragma once

// Starting a program without a shell: the arguments reach it exactly as given. The child starts
// with no signal blocked and every signal at its default action, whatever the calling thread had
// (threads of a FUSE session, for one, block all signals); of the caller's descriptors it keeps
// those not opened close-on-exec. Each child is reaped by a detached thread of its own (ChildReaper.h), so none is
// left a zombie.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::workspace {

struct SpawnRequest {
  std::filesystem::path program;     // used as given: no search of PATH
  std::vector<std::string> arguments;  // after argv[0], which is the program's path
  bool newSession = false;           // setsid: detached from the caller's session and terminal
};

// The child's pid. Throws WorkspaceError spawnFailed, with the errno of a failed exec as well.
pid_t spawnProgram(const SpawnRequest& request);

}  // namespace orvane::workspace
