#pragma once

// Where an item is and what it is called: the parts of a modification that the contents and the
// metadata modifications share. Each change goes through the write-back, which sends it to the
// service and mirrors it at once; a change done before a later one fails stays done.
//
// Any thread. Throws the write-back's and the database's errors as they are, and FileProvider
// noSuchItem for a target that has no row (the root container among them).

#include "kit/sync/SyncItem.h"
#include "kit/writeback/WriteBackService.h"
#include "platform/fileprovider/Item.h"
#include "platform/fileprovider/ReplicatedExtension.h"

namespace orvane::extension {

// The row under target: trashed when target is the trash (also when it is there already);
// otherwise restored when it is trashed, then moved unless the restore put it under target.
SyncItem reparent(const WriteBackService& writeBack, const SyncItem& current,
                  const fileprovider::ItemIdentifier& target);

// The reparent (parent flag) then the rename (file-name flag) that the system's item asks for;
// the row as it ends. Other flags change nothing.
SyncItem placeAndName(const WriteBackService& writeBack, SyncItem current, const fileprovider::Item& systemItem,
                      fileprovider::ItemFields changedFields);

}  // namespace orvane::extension
