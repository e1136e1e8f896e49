#include "platform/fileprovider/host/WriteBackQueue.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "platform/fileprovider/CocoaError.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/container/PrivateDirectories.h"
#include "platform/fileprovider/ItemSnapshot.h"
#include "platform/fileprovider/host/ErrnoMapping.h"
#include "platform/log/Log.h"

namespace orvane::fileprovider::host {
namespace {

// The item or the folder it goes into is gone on the service: sending again cannot help.
bool writeTargetGone(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FileProviderError& e) {
    return e.kind == FileProviderError::Kind::noSuchItem;
  } catch (...) {
    return false;
  }
}

// The service said no to this very write (not allowed, a name it cannot take, not offered for the
// item): sending the same again gets the same answer.
bool writeRefused(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CocoaError& e) {
    return e.kind == CocoaError::Kind::fileWriteNoPermission || e.kind == CocoaError::Kind::fileWriteInvalidFileName ||
           e.kind == CocoaError::Kind::featureUnsupported;
  } catch (...) {
    return false;
  }
}

std::string recoveryDate(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// A creation withdrawn here that fails for another reason than the network is tried this often.
constexpr int withdrawnCreationAttempts = 5;

}  // namespace

ItemProperties WriteBackQueue::propertiesOf(const ReplicaItem& item) {
  ItemProperties p;
  p.itemIdentifier = item.identifier;
  p.parentItemIdentifier = item.parentIdentifier;
  p.filename = item.filename;
  if (item.size) p.documentSize = static_cast<double>(*item.size);
  p.itemVersion = item.version;
  p.capabilities = item.capabilities;
  return p;
}

std::chrono::milliseconds defaultBackoff(int attempts) {
  const int doublings = std::clamp(attempts - 1, 0, 8);
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(2) * (1 << doublings), std::chrono::minutes(5));
}

struct WriteBackQueue::Call {
  std::int64_t row = 0;
  bool create = false;
  ItemProperties item;
  ItemFields fields;
  ItemVersion baseVersion;
  std::filesystem::path contents;
  std::exception_ptr error;  // the call cannot be made: this is its answer
};

std::shared_ptr<WriteBackQueue> WriteBackQueue::make(WriteBackSetup setup, WriteBackEvents events) {
  return std::shared_ptr<WriteBackQueue>(new WriteBackQueue(std::move(setup), std::move(events)));
}

WriteBackQueue::WriteBackQueue(WriteBackSetup setup, WriteBackEvents events)
    : setup_(std::move(setup)), events_(std::move(events)) {}

void WriteBackQueue::resume() {
  std::vector<std::pair<Inode, std::filesystem::path>> copied;
  {
    std::lock_guard lock(mutex_);
    const auto now = setup_.clock->now();
    for (HeldName& hold : setup_.replica->holds()) holds_.insert_or_assign(hold.name, std::move(hold));
    for (StagedWrite& write : setup_.replica->stagedWrites()) {
      if (entries_.contains(write.row)) continue;
      if (write.state == StagedState::open || write.state == StagedState::interrupted) {
        // Open when the host stopped: possibly half written, so never a version of its own.
        if (write.state == StagedState::open) {
          const auto kept = keep(write, true);
          write.state = StagedState::interrupted;
          setup_.replica->updateStagedWrite(write);
          log_.error("orvane fileprovider: " + write.relativePath.string() +
                     " was open for writing when the file provider stopped; it is not uploaded until it is saved "
                     "again, and a copy is at " +
                     kept.string());
          copied.emplace_back(write.inode, kept);
        }
        entries_.emplace(write.row, Entry{std::move(write), std::nullopt});
        continue;
      }
      const bool resent = write.state == StagedState::sending && !write.provisional;
      if (write.state == StagedState::sending && write.provisional) {
        // A creation whose answer never came may have made its item: an attempt, in the journal
        // too, so that a file removed before it goes again is looked for and deleted on the
        // service rather than left there. Still sending there: edits made now stage apart and
        // leave the bytes it went with as they were.
        write.attempts += 1;
        setup_.replica->updateStagedWrite(write);
      }
      write.state = StagedState::pending;
      // Withdrawn while it was being sent: sent again (a creation the service already made is
      // found, not made twice) so that what it made is known, and deleted after.
      const bool withdrawn = write.withdrawn;
      Entry& entry = entries_.emplace(write.row, Entry{std::move(write), now}).first->second;
      entry.deleteAfterSend = withdrawn;
      entry.resent = resent;
    }
    for (NamespaceOp& op : setup_.replica->namespaceOps()) {
      if (ops_.contains(op.row)) continue;
      const bool wasSending = op.state == StagedState::sending;
      op.state = StagedState::pending;
      ops_.emplace(op.row, OpEntry{std::move(op), now}).first->second.mayHaveReached = wasSending;
    }
    // A file removed while its edit was being sent: the deletion waited for the send, which ended
    // with the host that made it. Nothing is sent now, so the edit goes with the file, as an
    // unsent one would have (one under a held name would never go again and block the journal).
    std::set<Inode> removed;
    for (const auto& [row, op] : ops_) {
      if (op.op.kind == NamespaceKind::remove && op.op.inode != 0) removed.insert(op.op.inode);
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
      Entry& entry = (it++)->second;
      if (entry.resent && !entry.write.provisional && removed.contains(entry.write.inode)) dropEntry(entry);
    }
  }
  if (events_.interrupted) {
    for (const auto& [inode, kept] : copied) events_.interrupted(inode, kept);
  }
  wake();
}

StagedOpen WriteBackQueue::create(const std::filesystem::path& relativePath, const std::function<void(Inode)>& named) {
  std::lock_guard lock(mutex_);
  WriteCreate request{relativePath};
  HeldName* origin = nullptr;
  for (auto& [name, hold] : holds_) {
    if (hold.origin == relativePath && !hold.replaced) origin = &hold;
  }
  if (origin) {
    request.identifier = origin->item.identifier;
    request.baseVersion = origin->item.version;
  }
  // One commit for the file's journal row, the name it shows under and the held name it
  // replaces: a crash keeps all of them or none.
  std::optional<StagedOpen> made;
  try {
    setup_.replica->together([&] {
      if (origin) {
        HeldName replaced = *origin;
        replaced.replaced = true;
        setup_.replica->putHold(replaced);
      }
      made = setup_.staging->create(request);
      if (named) named(made->write.inode);
    });
  } catch (...) {
    if (made) {
      setup_.staging->release(made->handle);
      std::error_code ignored;
      std::filesystem::remove(setup_.staging->fileOf(made->write), ignored);  // its row went with the commit
    }
    throw;
  }
  StagedOpen opened = std::move(*made);
  if (origin) {
    origin->replaced = true;
    // Edits made under the held name stay local: the new file is the item's next version.
    if (auto heldInode = setup_.replica->inodeOf(origin->item.identifier)) {
      const auto held = entriesOf(*heldInode);
      const bool editedSince = std::any_of(held.begin(), held.end(), [](const Entry* e) { return !e->inFlight; });
      // One new file, however many edits wait for it (a restarted host finds the dead one's
      // send among them): the first makes it, the rest follow as its versions.
      const ItemIdentifier fresh = provisionalIdentifier();
      for (Entry* e : held) {
        // The held name goes on showing the bytes being sent, a file of this machine's.
        if (e->inFlight && !editedSince) stageLocalCopy(e->write, fresh);
        if (e->inFlight) {
          // Its answer is the item's, and the item shows at the new file from now on. In the
          // journal too: a host that starts after a crash sends it again under the new name,
          // never under the held one.
          e->write.inode = opened.write.inode;
          e->write.relativePath = relativePath;
          update(*e);
          continue;
        }
        e->write.identifier = fresh;
        e->write.provisional = true;
        update(*e);
      }
      // So do the changes of its name still in the journal: they and their answers follow it.
      for (auto& [row, op] : ops_) {
        if (op.op.inode != *heldInode) continue;
        op.op.inode = opened.write.inode;
        setup_.replica->updateNamespaceOp(op.op);
      }
    }
  }
  entries_.emplace(opened.write.row, Entry{opened.write, std::nullopt});
  return opened;
}

StagedOpen WriteBackQueue::openForWrite(const WriteOpen& request) {
  std::lock_guard lock(mutex_);
  StagedOpen opened = setup_.staging->open(request);
  auto [it, inserted] = entries_.try_emplace(opened.write.row, Entry{opened.write, std::nullopt});
  it->second.write.state = opened.write.state;  // open, as the journal says now
  it->second.due.reset();  // open again: the settle period starts at the next last release
  return opened;
}

void WriteBackQueue::release(StagingHandle handle) {
  bool sooner = false;
  {
    std::lock_guard lock(mutex_);
    const std::optional<Inode> last = setup_.staging->release(handle);
    if (!last) return;
    for (Entry* e : entriesOf(*last)) {
      if (e->write.state == StagedState::open) {
        e->write.state = StagedState::pending;  // closed: from now on it may be sent as it is
        update(*e);
      }
      settleLater(*e);
      sooner = sooner || (e->due && !uploadsFull_ && (!comesBack_ || *e->due < *comesBack_));
    }
  }
  // A copy of many files closes one each moment. A pump that comes back before this one settles,
  // or on an answer because every upload place is taken, takes it then: it is not woken (and
  // does not walk the journal) for each.
  if (sooner) wake();
}

// ---- under the lock ----

std::vector<WriteBackQueue::Entry*> WriteBackQueue::entriesOf(Inode inode) {
  std::vector<Entry*> out;
  if (inode == 0) return out;
  for (auto& [row, e] : entries_) {
    if (e.write.inode == inode && !e.deleteAfterSend) out.push_back(&e);
  }
  return out;
}

NameHolds WriteBackQueue::holds(const MountName& name) const {
  if (auto it = holds_.find(name.relativePath); it != holds_.end()) {
    return it->second.replaced ? NameHolds::localOnly : NameHolds::held;
  }
  bool staged = false;
  for (const auto& [row, e] : entries_) {
    if (name.inode == 0 || e.write.inode != name.inode || e.deleteAfterSend) continue;
    if (e.write.provisional) return NameHolds::localOnly;
    staged = true;
  }
  return name.item || staged ? NameHolds::synced : NameHolds::nothing;
}

void WriteBackQueue::settleLater(Entry& entry) {
  if (entry.inFlight || setup_.staging->openHandles(entry.write.inode) > 0) {
    entry.due.reset();
    return;
  }
  entry.due = setup_.clock->now() + setup_.settle;
}

void WriteBackQueue::update(const Entry& entry) { setup_.replica->updateStagedWrite(entry.write); }

void WriteBackQueue::rebaseWaitingWrites(const ItemPtr& item, const std::function<bool(const StagedWrite&)>& matches) {
  for (auto& [row, entry] : entries_) {
    if (entry.inFlight || !matches(entry.write)) continue;
    entry.write.identifier = item->itemIdentifier();
    entry.write.provisional = false;
    entry.write.baseVersion = item->itemVersion();
    update(entry);
  }
}

void WriteBackQueue::keepHold(const HeldName& hold) {
  setup_.replica->putHold(hold);
  holds_.insert_or_assign(hold.name, hold);
}

void WriteBackQueue::dropHold(const std::filesystem::path& name) {
  if (!holds_.contains(name)) return;
  setup_.replica->removeHold(name);
  holds_.erase(name);
}

void WriteBackQueue::dropEntry(Entry& entry) {
  // A creation sent before whose answer never came (the network failed) may have made its item:
  // it goes again to learn what it made, which is then deleted.
  const bool mayHaveMade = entry.write.provisional && entry.write.attempts > 0;
  if (entry.inFlight || mayHaveMade) {
    withdraw(entry);
    return;
  }
  setup_.staging->discard(entry.write);
  entries_.erase(entry.write.row);
}

WriteBackQueue::Blockers WriteBackQueue::blockers() const {
  Blockers blocks;
  for (const auto& [row, entry] : entries_) {
    blocks.firstWrite.try_emplace(entry.write.identifier, row);  // rows ascend
    if (entry.inFlight) {
      blocks.writing.insert(entry.write.identifier);
      blocks.writingInodes.insert(entry.write.inode);
    } else if (entry.resent && !setup_.isKeepLocal(entry.write.relativePath.filename().string())) {
      // The changes of its name wait for it as for one in flight (a held name never sends it).
      blocks.writingInodes.insert(entry.write.inode);
    }
  }
  for (const auto& [row, op] : ops_) {
    blocks.renamed.insert(op.op.inode);
    if (op.op.kind != NamespaceKind::folder) {
      blocks.namesFreedBefore.try_emplace(op.op.inode, blocks.namesFreed);  // rows ascend
      ++blocks.namesFreed;
    }
  }
  return blocks;
}

void WriteBackQueue::withdraw(Entry& entry) {
  entry.deleteAfterSend = true;
  // In the journal too: a host that starts after a crash deletes what the write made.
  entry.write.withdrawn = true;
  if (!entry.write.provisional) {
    update(entry);
    return;
  }
  // A creation: the item it makes goes by a deletion in the namespace journal, in its order
  // there, once the creation's answer names the item. What the file is called here by then (a
  // backup name, nothing) does not matter: a host that starts after a crash sends the creation
  // again under the name it went under, and learns the item from the extension's resume row.
  // The changes of its name still waiting for the item go: nothing here names it any more.
  NamespaceOp removal{0, NamespaceKind::remove, 0, entry.sentFolder, entry.sentName, false, false, std::nullopt,
                      entry.write.identifier};
  if (removal.name.empty()) {
    // Sent by a host before this one: where it went is where it was staged.
    removal.name = entry.write.relativePath.filename().string();
    removal.parentInode = folderOf(entry.write.relativePath).value_or(0);
  }
  std::vector<std::int64_t> renames;
  for (const auto& [row, op] : ops_) {
    if (op.op.inode == entry.write.inode && !op.inFlight &&
        (op.op.kind == NamespaceKind::move || op.op.kind == NamespaceKind::retype)) {
      renames.push_back(row);
    }
  }
  setup_.replica->together([&] {
    update(entry);
    for (const std::int64_t row : renames) setup_.replica->removeNamespaceOp(row);
    removal.row = setup_.replica->addNamespaceOp(removal);
  });
  for (const std::int64_t row : renames) ops_.erase(row);
  ops_.emplace(removal.row, OpEntry{removal, setup_.clock->now()});
}

std::optional<std::int64_t> WriteBackQueue::removalOf(const Entry& entry) const {
  if (!entry.deleteAfterSend || !entry.write.provisional) return std::nullopt;
  for (const auto& [row, op] : ops_) {
    if (op.op.kind == NamespaceKind::remove && op.op.inode == 0 && op.op.identifier == entry.write.identifier) {
      return row;
    }
  }
  return std::nullopt;
}

bool WriteBackQueue::sendable(const Entry& entry, ContinuousClock::Instant now, const Blockers& blocks) const {
  // A withdrawn write is sent only when a crash cut its answer off (resume()): it is not in flight then.
  if (entry.inFlight || !entry.due || *entry.due > now || offline_) return false;
  if (entry.write.state != StagedState::pending) return false;  // open, or interrupted by a crash
  // Sent again under the name and into the folder it went to before, whatever the file is called
  // here now: the deletion behind it waits for what it made, and so may everything after that.
  if (removalOf(entry)) return !blocks.writing.contains(entry.write.identifier);
  if (setup_.isKeepLocal(entry.write.relativePath.filename().string())) return false;
  if (setup_.staging->openHandles(entry.write.inode) > 0) return false;
  if (entry.waitsForFolder == folderGeneration_) return false;
  // One write of an item at a time, oldest first: each starts from the version the one before made.
  if (blocks.writing.contains(entry.write.identifier)) return false;
  if (auto first = blocks.firstWrite.find(entry.write.identifier);
      first != blocks.firstWrite.end() && first->second < entry.write.row) {
    return false;
  }
  if (!entry.write.provisional && setup_.backupFetching && setup_.backupFetching(entry.write.identifier)) return false;
  // A new file's creation goes before the changes of its name, which wait for the item it makes
  // (one sent again after a failure or a crash finds them journalled behind it).
  if (entry.write.provisional) {
    // A new file may take a name a move or deletion still has to free on the service. Those
    // journalled after a change of its own name wait for its creation, as that change does.
    const auto own = blocks.namesFreedBefore.find(entry.write.inode);
    if ((own == blocks.namesFreedBefore.end() ? blocks.namesFreed : own->second) > 0) return false;
  } else if (blocks.renamed.contains(entry.write.inode) && !entry.resent) {
    // Changes of the item's name go first, in the order made.
    return false;
  }
  // A new file goes into its folder once the service has made the folder.
  if (entry.write.provisional) {
    const auto where = setup_.replica->path(entry.write.inode).value_or(entry.write.relativePath);
    const auto parent = parentOf(where);
    if (parent && isLocalIdentifier(*parent)) {
      entry.waitsForFolder = folderGeneration_;
      return false;
    }
  }
  return true;
}

WriteBackQueue::Call WriteBackQueue::prepare(Entry& entry) {
  entry.inFlight = true;
  entry.due.reset();
  entry.write.state = StagedState::sending;
  update(entry);

  const StagedWrite& w = entry.write;
  Call call;
  call.row = w.row;
  call.create = w.provisional;
  call.contents = setup_.staging->fileOf(w);
  // A folder above the file may have been renamed since it was staged; the replica knows where
  // the file is now.
  const std::filesystem::path where = setup_.replica->path(w.inode).value_or(w.relativePath);
  std::string name = where.filename().string();
  std::optional<Inode> folder = folderOf(where);
  // A withdrawn creation: sent again where it went before (its deletion has that).
  if (const auto removal = removalOf(entry)) {
    const NamespaceOp& sentAs = ops_.at(*removal).op;
    name = sentAs.name;
    folder = sentAs.parentInode;
  }
  const std::optional<ItemIdentifier> parent = folder ? folderIdentifier(*folder) : std::nullopt;
  if (w.provisional) {
    if (!parent) {
      call.error = std::make_exception_ptr(FileProviderError::noSuchItem());
      return call;
    }
    entry.sentName = name;
    entry.sentFolder = *folder;
    call.item.itemIdentifier = w.identifier;
    call.item.parentItemIdentifier = *parent;
    call.item.filename = name;
    call.fields = itemField::contents | itemField::filename | itemField::parentItemIdentifier;
    return call;
  }
  std::optional<ReplicaItem> item;
  if (auto inode = setup_.replica->inodeOf(w.identifier)) item = setup_.replica->item(*inode);
  if (!item && isLocalIdentifier(w.identifier)) {
    // Opened under the local identifier its file had just before the service's answer named it:
    // the item is the one the inode shows now.
    if (auto now = setup_.replica->item(w.inode); now && !isLocalIdentifier(now->identifier)) {
      item = now;
      entry.write.identifier = now->identifier;
      update(entry);
    }
  }
  if (!item) {
    call.error = std::make_exception_ptr(FileProviderError::noSuchItem());
    return call;
  }
  call.item = propertiesOf(*item);
  call.fields = itemField::contents;
  if (name != item->filename) {
    call.item.filename = name;
    call.fields = call.fields | itemField::filename;
  }
  if (parent && *parent != item->parentIdentifier) {
    call.item.parentItemIdentifier = *parent;
    call.fields = call.fields | itemField::parentItemIdentifier;
  }
  call.baseVersion = w.baseVersion.value_or(item->version);
  return call;
}

// ---- sending ----

std::optional<ContinuousClock::Instant> WriteBackQueue::pump() {
  std::vector<Call> calls;
  std::vector<OpCall> opCalls;
  std::optional<ContinuousClock::Instant> next;
  {
    std::lock_guard lock(mutex_);
    if (abandoned_) return std::nullopt;
    const auto now = setup_.clock->now();
    Blockers blocks = blockers();
    std::size_t out = static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.second.inFlight; }));
    for (auto& [row, entry] : entries_) {
      if (sendable(entry, now, blocks)) {
        // The rest goes as answers come back; each answer wakes the owner to pump again.
        if (out >= setup_.maxInFlight) break;
        ++out;
        calls.push_back(prepare(entry));
        blocks.writing.insert(entry.write.identifier);
        blocks.writingInodes.insert(entry.write.inode);
      } else if (!offline_ && !entry.inFlight && entry.due && *entry.due > now) {
        next = next ? std::min(*next, *entry.due) : *entry.due;
      }
    }
    // Namespace changes have a pool of their own: a mkdir never waits behind uploads.
    std::size_t opsOut = static_cast<std::size_t>(
        std::count_if(ops_.begin(), ops_.end(), [](const auto& e) { return e.second.inFlight; }));
    for (auto& [row, entry] : ops_) {
      if (opSendable(entry, now, blocks)) {
        if (opsOut >= setup_.maxInFlight) break;
        ++opsOut;
        opCalls.push_back(prepareOp(entry));
      } else if (!offline_ && !entry.inFlight && entry.due && *entry.due > now) {
        next = next ? std::min(*next, *entry.due) : *entry.due;
      }
    }
    issuing_ += static_cast<int>(calls.size() + opCalls.size());
    comesBack_ = next;
    uploadsFull_ = out >= setup_.maxInFlight;
  }
  for (const OpCall& call : opCalls) issueOp(call);
  for (const Call& call : calls) issue(call);
  if (!calls.empty() || !opCalls.empty()) {
    std::lock_guard lock(mutex_);
    issuing_ -= static_cast<int>(calls.size() + opCalls.size());
  }
  return next;
}

void WriteBackQueue::issue(const Call& call) {
  if (call.error) {
    finished(call.row, nullptr, false, call.error);
    return;
  }
  auto done = [self = shared_from_this(), row = call.row](ItemPtr item, ItemFields, bool fetchAgain,
                                                          std::exception_ptr error) {
    self->finished(row, item, fetchAgain, error);
  };
  auto item = std::make_shared<ItemSnapshot>(call.item);
  if (call.create) {
    setup_.extension->createItem(std::move(item), call.fields, call.contents, {}, std::move(done));
  } else {
    setup_.extension->modifyItem(std::move(item), call.baseVersion, call.fields, call.contents, {}, std::move(done));
  }
}

void WriteBackQueue::finished(std::int64_t row, const ItemPtr& item, bool fetchAgain,
                              const std::exception_ptr& error) {
  StagedWrite write;
  bool deleteAfter = false;
  bool learning = false;  // a withdrawn creation: its answer names what the deletion behind it deletes
  bool gaveUp = false;
  bool settling = false;
  bool gone = false;
  std::filesystem::path kept;
  std::vector<std::filesystem::path> keptLater;
  Inode shownAt = 0;
  try {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(row);
    if (abandoned_ || it == entries_.end()) return;
    ++answering_;
    Entry& entry = it->second;
    entry.inFlight = false;
    entry.resent = false;
    write = entry.write;
    shownAt = write.inode;
    deleteAfter = entry.deleteAfterSend;
    const auto removal = removalOf(entry);
    learning = removal.has_value();
    if (error) {
      // A creation the service refused made nothing; one that failed otherwise may have made its
      // item, so it goes again, a few times only: the deletion behind it holds the journal up.
      const bool learnAgain = learning && !writeTargetGone(error) && !writeRefused(error) &&
                              (isUnreachable(error) || write.attempts + 1 < withdrawnCreationAttempts);
      if (deleteAfter && !learnAgain) {
        // The user removed the name meanwhile; only what the service already has must go too.
        // The deletion that follows waits for the network like the rest of the journal.
        if (isUnreachable(error)) offline_ = true;
        setup_.staging->discard(write);
        entries_.erase(it);
        if (removal) {
          gaveUp = !writeTargetGone(error) && !writeRefused(error);
          setup_.replica->removeNamespaceOp(*removal);
          ops_.erase(*removal);
        }
        deleteAfter = !write.provisional;
      } else if (!deleteAfter && (writeTargetGone(error) || (writeRefused(error) && !write.provisional))) {
        gone = true;
        kept = keep(write);
        setup_.staging->discard(write);
        entries_.erase(it);
        keptLater = keepLaterWrites(write.identifier, row);
      } else {
        deleteAfter = false;  // it goes again; what it makes is deleted once it is answered
        const bool unreachable = isUnreachable(error);
        if (unreachable) offline_ = true;
        entry.write.attempts += 1;
        const auto wait = unreachable ? std::chrono::milliseconds(0) : setup_.backoff(entry.write.attempts);
        entry.due = setup_.clock->now() + wait;
        entry.write.state = StagedState::pending;
        entry.write.nextAttemptAt = setup_.wallClock() + wait;
        update(entry);
      }
    } else if (fetchAgain) {
      kept = keep(write);
      setup_.staging->discard(write);
      entries_.erase(it);
      // Later edits started from the version that lost: none goes on top of the winner.
      keptLater = keepLaterWrites(write.identifier, row);
    } else {
      // In flight, its journal row still sending, until the replica has taken the answer: a read
      // meanwhile finds these bytes rather than a version nobody has yet, and an open for
      // writing starts from a copy of them.
      entry.inFlight = true;
      settling = true;
    }
  } catch (...) {
    log_.error("orvane fileprovider: the staging journal could not record the end of a write of " +
               write.relativePath.string() + ": " + log::errorText(std::current_exception()));
    {
      std::lock_guard lock(mutex_);
      --answering_;
      ++folderGeneration_;  // the answer reached the replica: what waited for it may go
    }
    wake();
    return;
  }

  for (const auto& later : keptLater) {
    log_.error("orvane fileprovider: a later edit of " + write.relativePath.string() + " was not uploaded; it is kept at " +
               later.string());
  }
  if (gaveUp) {
    log_.error("orvane fileprovider: " + write.relativePath.string() +
               " was deleted while it was being created, and its creation keeps failing; what it made on the "
               "service, if anything, stays there: " +
               log::errorText(error));
  }
  if (gone) {
    log_.error("orvane fileprovider: " + write.relativePath.string() +
               (writeTargetGone(error) ? " is gone on the service" : " was refused by the service") +
               ", so the edit made here cannot be uploaded; it is kept at " + kept.string());
    if (events_.rescued) events_.rescued(shownAt, error, kept);
  } else if (error) {
    if (events_.failed) events_.failed(write.inode, error);
  } else if (fetchAgain) {
    log_.error("orvane fileprovider: " + write.relativePath.string() +
               " changed on the service while it was being edited here; the service's version is shown and "
               "the local edit is kept at " +
               kept.string());
    if (events_.conflict) events_.conflict(shownAt, item, kept);
  } else if (settling) {
    // What a withdrawn creation made is not the file's: the inode may show another item by now.
    if (!learning && events_.sent) events_.sent(shownAt, write.identifier, item, true);
    deleteAfter = settle(row, item);
  }
  if (deleteAfter) {
    const ItemIdentifier id = item ? item->itemIdentifier() : write.identifier;
    const ItemVersion version = item ? item->itemVersion() : write.baseVersion.value_or(ItemVersion{});
    // Journalled, as any deletion: one that meets an outage goes again once the service is back.
    try {
      std::lock_guard lock(mutex_);
      if (!abandoned_) journalOp(NamespaceOp{0, NamespaceKind::remove, 0, 0, "", false, false, version, id});
    } catch (...) {
      log_.error("orvane fileprovider: the namespace journal could not keep the deletion of " + id + ": " +
                 log::errorText(std::current_exception()));
    }
  }
  {
    std::lock_guard lock(mutex_);
    --answering_;
    ++folderGeneration_;  // the answer reached the replica: what waited for it may go
  }
  wake();
}

bool WriteBackQueue::settle(std::int64_t row, const ItemPtr& item) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(row);
  if (it == entries_.end()) return false;
  const StagedWrite write = it->second.write;
  // Removed here while it was being sent: the item it made goes too.
  const bool deleteAfter = it->second.deleteAfterSend;
  if (const auto removal = removalOf(it->second)) {
    // The deletion journalled when the file went names the item now, and goes in its turn.
    NamespaceOp& op = ops_.at(*removal).op;
    op.identifier = item->itemIdentifier();
    op.baseVersion = item->itemVersion();
    setup_.replica->together([&] {
      setup_.replica->updateNamespaceOp(op);
      setup_.staging->discard(write);
    });
    entries_.erase(it);
    return false;
  }
  if (setup_.keepSent && !deleteAfter) {
    // Under the lock: an open for writing copies the staged file or finds the cache's, never neither.
    try {
      setup_.keepSent(item, setup_.staging->fileOf(write));
    } catch (...) {
      log_.error("orvane fileprovider: the sent bytes of " + write.relativePath.string() +
                 " are not kept for reading: " + log::errorText(std::current_exception()));
    }
  }
  setup_.staging->discard(write);
  entries_.erase(it);
  // Later writes of the item start from the version this one made.
  rebaseWaitingWrites(item, [&](const StagedWrite& w) { return w.identifier == write.identifier; });
  return deleteAfter;
}

std::vector<std::filesystem::path> WriteBackQueue::keepLaterWrites(const ItemIdentifier& identifier,
                                                                   std::int64_t row) {
  std::vector<std::filesystem::path> kept;
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& e = it->second;
    if (it->first == row || e.inFlight || e.deleteAfterSend || e.write.identifier != identifier) {
      ++it;
      continue;
    }
    // A handle still open writes on into the moved file.
    kept.push_back(keep(e.write));
    setup_.staging->discard(e.write);
    it = entries_.erase(it);
  }
  return kept;
}

std::filesystem::path WriteBackQueue::keep(const StagedWrite& write, bool copy) const {
  const std::filesystem::path staged = setup_.staging->fileOf(write);
  // Where the file is now, should a folder above it have moved since it was staged; where it was
  // last, once the item is gone here.
  const std::filesystem::path relativePath = setup_.replica->path(write.inode).value_or(write.relativePath);
  std::filesystem::path folder = setup_.keptFolder;
  folder += " " + recoveryDate(setup_.wallClock());
  // The journal's path stays inside the recovery folder, whatever it holds.
  std::filesystem::path inside;
  for (const auto& part : relativePath.lexically_normal().relative_path()) {
    if (part != ".." && part != ".") inside /= part;
  }
  if (inside.empty()) inside = "untitled";
  const std::filesystem::path where = (folder / inside).parent_path();
  if (const auto error = container::createPrivateDirectories(where)) {
    throw std::filesystem::filesystem_error("create recovery folder", where, error);
  }
  const auto stem = inside.stem().string();
  const auto extension = inside.extension().string();
  std::filesystem::path target = where / inside.filename();
  for (int n = 2; std::filesystem::exists(target); ++n) {
    target = where / (stem + " (" + std::to_string(n) + ")" + extension);
  }
  std::error_code ec;
  if (!copy) std::filesystem::rename(staged, target, ec);
  if (copy || ec) {
    // Another file system: copy, and the staged file goes with its row only once the copy is there.
    std::filesystem::copy_file(staged, target);
  }
  return target;
}

std::optional<ItemIdentifier> WriteBackQueue::parentOf(const std::filesystem::path& relativePath) const {
  const std::optional<Inode> at = folderOf(relativePath);
  return at ? folderIdentifier(*at) : std::nullopt;
}

std::optional<Inode> WriteBackQueue::folderOf(const std::filesystem::path& relativePath) const {
  Inode at = rootInode;
  for (const auto& part : relativePath.parent_path()) {
    auto child = setup_.replica->child(at, part.string());
    if (!child || !child->isFolder) return std::nullopt;
    at = child->inode;
  }
  return at;
}

std::optional<ItemIdentifier> WriteBackQueue::folderIdentifier(Inode folder) const {
  if (auto item = setup_.replica->item(folder)) return item->identifier;
  if (folder == rootInode) return ItemIdentifier(rootContainer);
  return setup_.replica->identifierOf(folder);
}

void WriteBackQueue::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
}

bool WriteBackQueue::isAbandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

void WriteBackQueue::errorResolved() {
  {
    std::lock_guard lock(mutex_);
    offline_ = false;
  }
  wake();
}

bool WriteBackQueue::isHeld(const std::filesystem::path& relativePath) const {
  std::lock_guard lock(mutex_);
  auto it = holds_.find(relativePath);
  return it != holds_.end() && !it->second.replaced;
}

bool WriteBackQueue::offline() const {
  std::lock_guard lock(mutex_);
  return offline_;
}

bool WriteBackQueue::settled() const {
  std::lock_guard lock(mutex_);
  if (answering_ > 0) return false;
  const auto now = setup_.clock->now();
  const Blockers blocks = blockers();
  return std::none_of(entries_.begin(), entries_.end(),
                      [&](const auto& e) { return e.second.inFlight || sendable(e.second, now, blocks); }) &&
         std::none_of(ops_.begin(), ops_.end(),
                      [&](const auto& e) { return e.second.inFlight || opSendable(e.second, now, blocks); });
}

bool WriteBackQueue::idle(bool held) const {
  std::lock_guard lock(mutex_);
  if (answering_ > 0 || issuing_ > 0) return false;
  if (held) return true;
  const auto now = setup_.clock->now();
  // What waits only for a free place among the calls out is not pump()'s to send now.
  auto waiting = [&](const auto& from, const auto& mayGo) {
    const auto out = std::count_if(from.begin(), from.end(), [](const auto& e) { return e.second.inFlight; });
    return static_cast<std::size_t>(out) < setup_.maxInFlight &&
           std::any_of(from.begin(), from.end(), [&](const auto& e) { return mayGo(e.second); });
  };
  const Blockers blocks = blockers();
  return !waiting(entries_, [&](const Entry& e) { return sendable(e, now, blocks); }) &&
         !waiting(ops_, [&](const OpEntry& e) { return opSendable(e, now, blocks); });
}

void WriteBackQueue::wake() const {
  if (events_.wake) events_.wake();
}

}  // namespace orvane::fileprovider::host
