/*
 * Opens URLs and applications by spawning external programs and handing each child to reapChild at
 * once. openURL runs the opener with the URL string as its one argument and waits up to
 * openerWait. If the opener is still running, the call counts as success; if it has ended, only
 * exit status 0 counts. openApplication starts a program in a new session without waiting and
 * reports only a spawn failure.
 */
#include "platform/workspace/Workspace.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/workspace/ChildReaper.h"
#include "platform/workspace/Spawn.h"
#include "platform/workspace/WorkspaceError.h"

namespace orvane::workspace {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator form returns false when the lengths differ.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

}  // namespace

bool isOpenedScheme(std::string_view scheme) {
  return equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https") ||
         equalsIgnoringCase(scheme, "orvane-desktop");
}

Workspace::Workspace(std::filesystem::path opener, std::chrono::milliseconds openerWait)
    : opener_(std::move(opener)), openerWait_(openerWait) {}

bool Workspace::openURL(const url::URL& url) const {
  // Other schemes return false without starting anything.
  if (!isOpenedScheme(url.scheme())) return false;
  try {
    const pid_t pid = spawnProgram({opener_, {url.string()}, false});
    const std::shared_future<int> ended = reapChild(pid);
    // An opener still running at the deadline counts as opened.
    if (ended.wait_for(openerWait_) != std::future_status::ready) return true;
    const int status = ended.get();
    // -1 from the reaper, or a death by signal, counts as failure.
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  } catch (const WorkspaceError&) {
    return false;
  } catch (const std::system_error&) {
    return false;  // no reaper thread: the opener's result cannot be known
  }
}

void Workspace::openApplication(const std::filesystem::path& program, const Completion& completion) const {
  std::exception_ptr error;
  try {
    // The future is dropped, but the reaper thread keeps its promise, so the child is still
    // reaped.
    reapChild(spawnProgram({program, {}, true}));
  } catch (const WorkspaceError&) {
    error = std::current_exception();
  } catch (const std::system_error&) {
    // Started, but left unreaped: the launch itself succeeded.
  }
  // Called once on the calling thread, with a null error when the spawn succeeded.
  if (completion) completion(error);
}

}  // namespace orvane::workspace
