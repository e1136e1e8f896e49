// Backups that outlive the save that made them: an editor's "file~" keeps the document's old
// bytes under a name that is never sent, and once a new document has taken the old name the
// backup is a file of its own that only this machine knows. Given a name that is sent, it is
// created on the service like any new file.

#include "platform/fileprovider/host/WriteBackQueue.h"

namespace orvane::fileprovider::host {

void WriteBackQueue::releaseBackup(const RenameRequest& request) {
  const std::filesystem::path& name = request.source.relativePath;
  auto hold = holds_.find(name);
  if (hold == holds_.end() || !hold->second.replaced) return;
  const Inode inode = request.source.inode;
  const std::vector<Entry*> edits = entriesOf(inode);
  std::optional<StagedWrite> copy;
  // One commit: the hold never goes without what makes the file on the service.
  setup_.replica->together([&] {
    for (Entry* e : edits) {
      // Edits made under the backup name name its local row: they are the new file's creation.
      if (e->inFlight || e->write.provisional || !isLocalIdentifier(e->write.identifier)) continue;
      e->write.provisional = true;
      update(*e);
    }
    if (edits.empty() && request.sourceBytes) copy = setup_.staging->stageCopy(inode, name, *request.sourceBytes);
    setup_.replica->removeHold(name);
  });
  holds_.erase(hold);
  if (copy) {
    Entry& added = entries_.emplace(copy->row, Entry{*copy, std::nullopt}).first->second;
    settleLater(added);
  } else if (edits.empty()) {
    log_.error("orvane fileprovider: the bytes of " + name.string() +
               " are not on this machine, so it cannot be uploaded under its new name " +
               request.target.relativePath.string());
  }
}

void WriteBackQueue::moveBackupHold(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto hold = holds_.find(from);
  if (hold == holds_.end() || !hold->second.replaced) return;
  HeldName moved = hold->second;
  moved.name = to;
  setup_.replica->together([&] {
    setup_.replica->removeHold(from);
    setup_.replica->putHold(moved);
  });
  holds_.erase(hold);
  holds_.insert_or_assign(to, std::move(moved));
}

}  // namespace orvane::fileprovider::host
