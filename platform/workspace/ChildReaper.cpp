#include "platform/workspace/ChildReaper.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace orvane::workspace {

std::shared_future<int> reapChild(pid_t pid) {
  std::promise<int> status;
  std::shared_future<int> result = status.get_future().share();
  std::thread([pid, status = std::move(status)]() mutable {
    int wstatus = 0;
    pid_t reaped;
    do {
      reaped = ::waitpid(pid, &wstatus, 0);
    } while (reaped < 0 && errno == EINTR);
    // ECHILD (someone else reaped it) reads as a failure: its status is unknown.
    status.set_value(reaped == pid ? wstatus : -1);
  }).detach();
  return result;
}

}  // namespace orvane::workspace
