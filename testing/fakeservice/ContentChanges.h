#pragma once

// Changes to a quivel's content as the service makes them: each one stamps the records it touches
// with the next instant of the model's clock and appends one event to the quivel's feed, unless
// the record sits in a revoked subtree. Bad changes throw FakeServiceError.

#include <optional>
#include <string>

#include "testing/fakeservice/FileOptions.h"
#include "testing/fakeservice/ServiceState.h"

namespace orvane::testing::changes {

void addWorkspace(ServiceState& state, const std::string& quivelId, std::string id, std::string name);
void addFolder(ServiceState& state, const std::string& quivelId, const std::string& workspaceId,
               std::optional<std::string> parentFolderId, std::string id, std::string name);
void addFile(ServiceState& state, const std::string& quivelId, const std::string& workspaceId,
             std::optional<std::string> folderId, std::string id, std::string name, FileOptions options);

void rename(ServiceState& state, const std::string& id, std::string newName);

// A folder or file to a folder or workspace of its quivel. A folder that changes workspace takes
// its subtree along; each record below it gets an event too, as its workspace_id changed.
void move(ServiceState& state, const std::string& id, const std::string& newParentId);

// Only the folder or file itself is marked; what is below it keeps its own trashed_at.
void trash(ServiceState& state, const std::string& id);
void restore(ServiceState& state, const std::string& id);

// Deletes the record and everything below it; one "deleted" event for the record alone.
void remove(ServiceState& state, const std::string& id);

// Lists the version first when the file does not have it (see versions::listFromFile), at the size
// of the bytes given for it when there are some.
void setActiveVersion(ServiceState& state, const std::string& fileId, std::string versionId);

// Access to a workspace or folder: no events, only what listings and the feed show from then on.
void revokeAccess(ServiceState& state, const std::string& quivelId, const std::string& containerId);
void grantAccess(ServiceState& state, const std::string& quivelId, const std::string& containerId);

}  // namespace orvane::testing::changes
