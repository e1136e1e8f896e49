#pragma once

// Where a create or move request puts its item: a workspace and a folder are named by different
// fields of the request.

#include "kit/sync/SyncItem.h"

namespace orvane {

template <class Request>
void placeUnder(Request& request, const SyncItem& parent) {
  if (parent.entity == "workspace") {
    request.workspaceId = parent.id;
  } else {
    request.folderId = parent.id;
  }
}

}  // namespace orvane
