#pragma once

// Reaping of the children we start. Each child gets a detached thread that blocks in waitpid for
// it alone and then publishes its wait status, so a child that outlives its caller (a browser
// started in the foreground by the opener, a launched application) is still reaped when it ends,
// and no zombie remains. Nothing else in the process may wait for these pids.

#include <sys/types.h>

#include <future>

namespace orvane::workspace {

// The child's wait status (as waitpid gives it) once it has ended and been reaped.
// Throws std::system_error when no thread can be started; the child is then not reaped.
std::shared_future<int> reapChild(pid_t pid);

}  // namespace orvane::workspace
