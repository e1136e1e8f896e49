// Writes: every call that would change an item's bytes ends here. None is served yet, so each is
// answered read-only; routing them to the staging side later changes this file alone.

#include <cerrno>

#include "platform/fileprovider/host/fuse/MountedDomain.h"

namespace orvane::fileprovider::host {

void MountedDomain::openForWrite(fuse_req_t req, fuse_ino_t, fuse_file_info) { fuse_reply_err(req, EROFS); }

void MountedDomain::create(fuse_req_t req, fuse_ino_t, std::string, mode_t, fuse_file_info) {
  fuse_reply_err(req, EROFS);
}

void MountedDomain::write(fuse_req_t req, fuse_ino_t, const char*, std::size_t, off_t, std::uint64_t) {
  fuse_reply_err(req, EROFS);
}

void MountedDomain::setattr(fuse_req_t req, fuse_ino_t, struct stat, int, std::optional<std::uint64_t>) {
  fuse_reply_err(req, EROFS);
}

// Every open handle reads a cached copy, which has nothing to make durable.
void MountedDomain::fsync(fuse_req_t req, fuse_ino_t, bool, std::uint64_t) { fuse_reply_err(req, 0); }

}  // namespace orvane::fileprovider::host
