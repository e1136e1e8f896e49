/*
 * Pure decision functions. planRename maps what the source and target names hold to one action,
 * plus whether the target's staged file is dropped first. planUnlink does the same for a removal,
 * and renameChangesExtension compares the two names' extensions.
 */
#include "platform/fileprovider/host/SavePlanner.h"

#include <filesystem>

namespace orvane::fileprovider::host {

RenamePlan planRename(const RenameFacts& f) {
  const bool dropTarget = f.target == NameHolds::localOnly;
  // Replacing a local-only file is replacing nothing the service knows.
  const bool targetFree = f.target == NameHolds::nothing || dropTarget;
  const bool targetSynced = f.target == NameHolds::synced || f.target == NameHolds::held;

  if (f.source == NameHolds::localOnly) {
    // A staged source renamed over a synced or held name becomes that item's next version, as in
    // an editor's temp-file save; over any other target it just moves.
    return {targetSynced ? RenameAction::foldIntoTarget : RenameAction::moveLocal, dropTarget};
  }
  if (targetSynced) return {RenameAction::replaceThenMove, false};
  // Unholding needs the target to be the held origin and free.
  if (f.source == NameHolds::held && f.targetIsHeldOrigin && targetFree) return {RenameAction::unhold, dropTarget};
  if (f.targetNameKeepLocal) return {RenameAction::hold, dropTarget};
  return {RenameAction::plainRename, dropTarget};
}

UnlinkAction planUnlink(NameHolds name, bool heldReplaced) {
  switch (name) {
    case NameHolds::localOnly: return UnlinkAction::dropLocal;
    // A held name whose old name got a successor only loses the name; otherwise the held item
    // itself is deleted.
    case NameHolds::held: return heldReplaced ? UnlinkAction::dropHold : UnlinkAction::deleteHeld;
    case NameHolds::nothing:
    case NameHolds::synced: break;
  }
  return UnlinkAction::plainDelete;
}

bool renameChangesExtension(bool isFolder, const std::string& from, const std::string& to) {
  if (isFolder) return false;
  // Compares std::filesystem extensions: "a.txt" to "a.md" and "a" to "a.txt" differ, while
  // "a.tar.gz" to "b.gz" match, both being ".gz".
  return std::filesystem::path(from).extension() != std::filesystem::path(to).extension();
}

}  // namespace orvane::fileprovider::host
