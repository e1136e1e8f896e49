// Backups that outlive the save that made them: an editor's "file~" keeps the document's old
// bytes under a name that is never sent, and once a new document has taken the old name the
// backup is a file of its own that only this machine knows. Given a name that is sent, it is
// created on the service like any new file. A new file that takes a backup name while it is being
// created is this machine's alone from then on: what its creation makes on the service goes.

#include "platform/fileprovider/host/WriteBackQueue.h"

#include <algorithm>

namespace orvane::fileprovider::host {

void WriteBackQueue::releaseBackup(const RenameRequest& request) {
  const std::filesystem::path& name = request.source.relativePath;
  auto hold = holds_.find(name);
  if (hold == holds_.end() || !hold->second.replaced) return;
  const Inode inode = request.source.inode;
  const std::vector<Entry*> edits = entriesOf(inode);
  // Its bytes are still on their way here: it stays as it is, and backupFetched() stages them
  // under the name it has by then.
  if (edits.empty() && !request.sourceBytes) return;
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
  }
}

void WriteBackQueue::backupFetched(Inode inode, const std::filesystem::path& bytes) {
  {
    std::lock_guard lock(mutex_);
    if (abandoned_ || !entriesOf(inode).empty()) return;
    const std::optional<ReplicaItem> item = setup_.replica->item(inode);
    const std::optional<std::filesystem::path> path = setup_.replica->path(inode);
    if (!item || !path || !isLocalIdentifier(item->identifier) || setup_.isKeepLocal(path->filename().string())) {
      return;
    }
    // Under a name that is sent, a hold left there is the backup's, which waited for these bytes.
    const auto hold = holds_.find(*path);
    if (hold != holds_.end() && !hold->second.replaced) return;
    std::optional<StagedWrite> copy;
    setup_.replica->together([&] {
      if (hold != holds_.end()) setup_.replica->removeHold(*path);
      copy = setup_.staging->stageCopy(inode, *path, bytes);
    });
    if (hold != holds_.end()) holds_.erase(hold);
    settleLater(entries_.emplace(copy->row, Entry{*copy, std::nullopt}).first->second);
  }
  wake();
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

void WriteBackQueue::folderMoved(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The path below the moved folder, at its new place; nothing for a path outside it.
  auto below = [&](const std::filesystem::path& path) -> std::optional<std::filesystem::path> {
    const std::filesystem::path inside = path.lexically_relative(from);
    if (inside.empty() || inside == "." || *inside.begin() == "..") return std::nullopt;
    return to / inside;
  };
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::filesystem::path, HeldName>> moved;  // by the name held before
  for (const auto& [name, hold] : holds_) {
    const auto newName = below(name);
    const auto newOrigin = below(hold.origin);
    if (!newName && !newOrigin) continue;
    HeldName next = hold;
    if (newName) next.name = *newName;
    if (newOrigin) next.origin = *newOrigin;
    moved.emplace_back(name, std::move(next));
  }
  if (moved.empty()) return;
  setup_.replica->together([&] {
    for (const auto& [name, hold] : moved) setup_.replica->removeHold(name);
    for (const auto& [name, hold] : moved) setup_.replica->putHold(hold);
  });
  for (const auto& [name, hold] : moved) holds_.erase(name);
  for (auto& [name, hold] : moved) holds_.insert_or_assign(hold.name, std::move(hold));
}

void WriteBackQueue::withdrawIntoBackup(Inode inode) {
  const std::vector<Entry*> entries = entriesOf(inode);
  // A creation in flight, or sent before and waiting to go again (a host before this one sent it,
  // or its answer never came): either may have made its item.
  auto sent = [](const Entry* e) { return e->write.provisional && (e->inFlight || e->write.attempts > 0); };
  // A later edit holds the newest bytes; else the creation's own are kept for the file.
  const bool edited =
      std::any_of(entries.begin(), entries.end(), [&](const Entry* e) { return !e->inFlight && !sent(e); });
  // Should the file take a name that is sent again, it is created anew: under the withdrawn
  // creation's identifier the extension would resume that creation instead.
  const ItemIdentifier fresh = provisionalIdentifier();
  for (Entry* e : entries) {
    if (!e->write.provisional) continue;
    if (!sent(e)) {
      e->write.identifier = fresh;
      update(*e);
      continue;
    }
    if (!edited) stageLocalCopy(e->write, fresh);
    withdraw(*e);
  }
}

void WriteBackQueue::stageLocalCopy(const StagedWrite& write, const ItemIdentifier& identifier) {
  StagedWrite copy = setup_.staging->duplicate(write);
  copy.identifier = identifier;
  copy.provisional = true;
  setup_.replica->updateStagedWrite(copy);
  entries_.emplace(copy.row, Entry{copy, std::nullopt});
}

}  // namespace orvane::fileprovider::host
