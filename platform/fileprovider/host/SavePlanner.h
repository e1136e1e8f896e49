#pragma once

// What a rename or an unlink means to the write path, decided from what each name holds. Pure;
// any thread. Editors save by writing a temporary file and renaming it over the document, or by
// stepping the document aside under a backup name and writing a new one; the service must see
// one new version of the same item either way, and no temporary name.
//
// The names a path can hold:
//   localOnly: a staged file the service does not know (never created, or a keep-local scratch
//              file, or a held file whose name has been taken by a new file since);
//   synced:    an item the service knows;
//   held:      a synced item renamed to a keep-local name (vim's "file~"): nothing was sent, and a
//              file then made under its old name becomes the item's next version.

#include <string>

namespace orvane::fileprovider::host {

enum class NameHolds { nothing, localOnly, synced, held };

struct RenameFacts {
  NameHolds source = NameHolds::synced;  // never nothing
  NameHolds target = NameHolds::nothing;
  bool targetNameKeepLocal = false;
  bool targetIsHeldOrigin = false;  // the source is held and the target is the name it left
};

enum class RenameAction {
  moveLocal,        // the staged file takes the new name; its settle period starts again
  foldIntoTarget,   // the staged contents become the target's next version: the target keeps its
                    // identifier, the source's inode takes its name
  hold,             // the synced item steps aside under a keep-local name; nothing is sent
  unhold,           // a held item goes back to its name; nothing is sent
  replaceThenMove,  // deleteItem(target), then modifyItem(source) with its new name
  plainRename,      // an ordinary rename: modifyItem(source) with its new name
};

struct RenamePlan {
  RenameAction action = RenameAction::plainRename;
  bool dropTarget = false;  // the target's staged file goes first, unsent
  friend bool operator==(const RenamePlan&, const RenamePlan&) = default;
};

RenamePlan planRename(const RenameFacts& facts);

enum class UnlinkAction {
  dropLocal,    // the staged file and its row go; nothing is sent
  dropHold,     // a held name whose item has a successor: only the local name goes
  deleteHeld,   // deleteItem of the held item: no file came under its old name
  plainDelete,  // an ordinary deleteItem
};

UnlinkAction planUnlink(NameHolds name, bool heldReplaced);

// A file's rename the service's rename cannot give: the service keeps an item's extension apart
// from its name, so adding, changing or dropping one takes a new item under the typed name.
bool renameChangesExtension(bool isFolder, const std::string& from, const std::string& to);

}  // namespace orvane::fileprovider::host
