/*
 * Wraps spawning the host program in a launcher that can be called any number of times, each call
 * starting a new process. The spawn's WorkspaceError is rethrown as DomainControlError
 * launchFailed with the same error number, so callers see one error type.
 */
#include "platform/fileprovider/host/HostLauncher.h"

#include "platform/fileprovider/host/DomainControlError.h"
#include "platform/workspace/ChildReaper.h"
#include "platform/workspace/Spawn.h"
#include "platform/workspace/WorkspaceError.h"

namespace orvane::fileprovider::host {

HostLauncher spawnHostProgram(std::filesystem::path program) {
  return [program = std::move(program)] {
    try {
      // Its own session: the host outlives the application that started it.
      workspace::reapChild(workspace::spawnProgram({program, {}, true}));
    } catch (const workspace::WorkspaceError& e) {
      throw DomainControlError(DomainControlError::Kind::launchFailed, e.what(), e.errorNumber);
    }
  };
}

}  // namespace orvane::fileprovider::host
