/*
 * Picks one status word by testing the inputs in a fixed order, and the first test that holds
 * decides. For example, an upload in flight with a lastError gives "uploading", and no flags at
 * all gives "cloud".
 */
#include "platform/fileprovider/host/ItemStatus.h"

namespace orvane::fileprovider::host {

std::string itemStatus(const StatusInputs& in) {
  if (in.localOnly) return "local-only";
  if (in.staged == StagedState::interrupted) return "interrupted";
  if (in.uploading || in.staged == StagedState::sending) return "uploading";
  if (in.lastError) return "error: " + *in.lastError;
  if (in.conflict) return "conflict";
  if (in.staged == StagedState::pending || in.staged == StagedState::open) return "pending";
  if (in.downloading) return "downloading";
  if (in.cached) return "cached";
  return "cloud";
}

}  // namespace orvane::fileprovider::host
