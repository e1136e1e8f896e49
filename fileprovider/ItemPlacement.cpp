/*
 * Carries out the placement and naming parts of a modification through the write-back service,
 * looking up the rows of target parents in the mirror database.
 */
#include "fileprovider/ItemPlacement.h"

#include "platform/fileprovider/FileProviderError.h"

namespace orvane::extension {
namespace {

namespace fp = fileprovider;

// Throws noSuchItem when the target has no mirrored row, so no service call is made for it.
SyncItem parentRow(const WriteBackService& writeBack, const fp::ItemIdentifier& target) {
  auto row = writeBack.database().item(target);
  if (!row) throw fp::FileProviderError::noSuchItem();
  return std::move(*row);
}

}  // namespace

SyncItem reparent(const WriteBackService& writeBack, const SyncItem& current, const fp::ItemIdentifier& target) {
  // The trash check comes first, so a row already in the trash is sent to trash again and never
  // restored or moved.
  if (target == fp::trashContainer) return writeBack.trash(current);
  if (!current.trashedAt) return writeBack.move(current, parentRow(writeBack, target));
  // A trashed row must be restored before it can be moved; when the restore already lands it under
  // target, the move is skipped.
  SyncItem restored = writeBack.restore(current);
  if (restored.parentId == target) return restored;
  return writeBack.move(restored, parentRow(writeBack, target));
}

SyncItem placeAndName(const WriteBackService& writeBack, SyncItem current, const fp::Item& systemItem,
                      fp::ItemFields changedFields) {
  if (changedFields.contains(fp::itemField::parentItemIdentifier)) {
    current = reparent(writeBack, current, systemItem.parentItemIdentifier());
  }
  if (changedFields.contains(fp::itemField::filename)) current = writeBack.rename(current, systemItem.filename());
  return current;
}

}  // namespace orvane::extension
