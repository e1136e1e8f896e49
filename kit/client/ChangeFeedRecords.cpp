#include "kit/client/ChangeFeedRecords.h"

namespace orvane {
namespace {

template <class Record>
std::optional<Record> redecode(const std::optional<JSONValue>& payload) {
  if (!payload) return std::nullopt;
  try {
    return json::decode<Record>(payload->encodeJSON());
  } catch (const json::DecodingError&) {
    return std::nullopt;
  } catch (const json::EncodingError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<FileDTO> SyncFeedEventDTO::asFile() const { return redecode<FileDTO>(payload); }
std::optional<FolderDTO> SyncFeedEventDTO::asFolder() const { return redecode<FolderDTO>(payload); }
std::optional<WorkspaceDTO> SyncFeedEventDTO::asWorkspace() const { return redecode<WorkspaceDTO>(payload); }

}  // namespace orvane
