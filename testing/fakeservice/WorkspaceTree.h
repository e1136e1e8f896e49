#pragma once

// A workspace's live records as paths below it, the way a person browsing the service sees them:
// for judging a client against the service itself rather than against that client's mirror.

#include <map>
#include <string>

#include "testing/fakeservice/Content.h"

namespace orvane::testing {

// Path below the workspace -> the file's id, or "" for a folder, whose path ends with "/". A
// file's path ends with its name as clients show it: with its extension, unless the name ends with
// it already. Trashed records and what lies below them are left out. A second record at a path
// (the service allows two of one name) is listed with "#2" after the path, a third with "#3", in
// creation order.
std::map<std::string, std::string> workspaceRecords(const QuivelContent& content, const std::string& workspaceId);

}  // namespace orvane::testing
