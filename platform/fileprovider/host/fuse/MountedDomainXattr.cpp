// Extended attributes: one, the item's status, read-only.

#include <algorithm>
#include <cerrno>

#include "platform/fileprovider/host/ErrnoMapping.h"
#include "platform/fileprovider/host/ItemStatus.h"
#include "platform/fileprovider/host/fuse/MountedDomain.h"

namespace orvane::fileprovider::host {
namespace {

constexpr std::string_view statusAttribute = "user.orvane.status";

// size 0 asks for the length only; a smaller buffer than the value is ERANGE.
void replyValue(fuse_req_t req, std::string_view value, std::size_t size) {
  if (size == 0) return (void)fuse_reply_xattr(req, value.size());
  if (size < value.size()) return (void)fuse_reply_err(req, ERANGE);
  fuse_reply_buf(req, value.data(), value.size());
}

}  // namespace

void MountedDomain::getxattr(fuse_req_t req, fuse_ino_t ino, std::string name, std::size_t size) {
  try {
    if (name != statusAttribute) return (void)fuse_reply_err(req, ENODATA);
    auto item = replica_->item(ino);
    if (!item) return (void)fuse_reply_err(req, ENOENT);
    StatusInputs in;
    in.cached = cache_.cachedSize(item->identifier, item->version.contentVersion).has_value();
    if (auto staged = replica_->stagedWrite(ino)) in.staged = staged->state;
    in.downloading = fetching(item->identifier);
    in.conflict = conflicted(ino) ||
                  (item->decorations && !settings_.conflictDecoration.empty() &&
                   std::find(item->decorations->begin(), item->decorations->end(), settings_.conflictDecoration) !=
                       item->decorations->end());
    {
      std::lock_guard lock(fetchMutex_);
      if (auto it = lastErrors_.find(ino); it != lastErrors_.end()) in.lastError = it->second;
    }
    // A keep-local name is never sent; a held one stands for the item it holds.
    in.localOnly = settings_.keepLocal && settings_.keepLocal(item->filename) &&
                   !queue_->isHeld(replica_->path(ino).value_or(item->filename));
    replyValue(req, itemStatus(in), size);
  } catch (...) {
    fuse_reply_err(req, errnoFor(std::current_exception()));
  }
}

void MountedDomain::listxattr(fuse_req_t req, fuse_ino_t, std::size_t size) {
  // Names end with NUL, the last one included.
  const std::string names = std::string(statusAttribute) + '\0';
  replyValue(req, names, size);
}

}  // namespace orvane::fileprovider::host
