/*
 * Implements the shared thumbnail cache. fileURI escapes a path into the URI that names a
 * thumbnail, and thumbnailPath hashes that URI with MD5 under the size's folder. store scales the
 * image, tags it with the URI and mtime, makes the folders and writes the PNG atomically.
 * isCurrent reads back only the start of an existing PNG to compare those two tags. Callers must
 * pass store and isCurrent the same URI and mtime, because a thumbnail is current only when both
 * match exactly.
 */
#include "platform/fileprovider/host/FreedesktopThumbnails.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "platform/fileprovider/host/PngText.h"
#include "platform/fileprovider/host/ThumbnailError.h"
#include "platform/fileprovider/host/ThumbnailImage.h"

namespace orvane::fileprovider::host {
namespace {

constexpr std::string_view uriKey = "Thumb::URI";
constexpr std::string_view mtimeKey = "Thumb::MTime";
// Text fields sit right after the header; a reader needs no more than this to find them.
constexpr std::size_t headReadLimit = 64 * 1024;

// Letters, digits and the path-safe punctuation stay as they are; every other byte, including each
// byte of a multi-byte UTF-8 character, is escaped by fileURI.
bool keptInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.!~*'()/:@&=+$,").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest returns 0 on failure; size receives the digest length, 16 bytes for MD5, which
  // hexLower turns into the 32-character file name.
  if (!EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr)) {
    throw crypto::CryptoError(crypto::CryptoError::Kind::digestFailed, "MD5 failed");
  }
  return crypto::hexLower(digest, size);
}

// Makes each missing folder on the way with 0700; existing ones keep their mode.
void makeFolders(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return;
  // Parents are made first by recursion; the check that a path is not its own parent stops the
  // recursion at the root.
  if (folder.has_parent_path() && folder.parent_path() != folder) makeFolders(folder.parent_path());
  // EEXIST is accepted, so a folder made meanwhile by another writer is not an error.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw ThumbnailError::writeFailed("cannot make " + folder.string(), errno);
  }
}

// Writes bytes to a new 0600 file beside target and renames it over target.
void writeAtomically(const std::filesystem::path& target, std::string_view bytes) {
  // The temporary lies in the target's own folder, so the rename below stays on one file system
  // and replaces the target in one step; mkstemp fills in the six X's and creates the file with
  // mode 0600.
  std::string temporary = target.string() + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw ThumbnailError::writeFailed("cannot create a file in " + target.parent_path().string(), errno);
  auto fail = [&](const std::string& what) {
    // errno is saved before close and unlink can change it.
    int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    throw ThumbnailError::writeFailed(what + " " + target.string(), error);
  };
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes is treated as a failure rather than retried, so the loop cannot spin.
    if (n <= 0) fail("cannot write");
    done += static_cast<std::size_t>(n);
  }
  // A write error can surface only at close, so its result is checked before the file is renamed
  // into place.
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    throw ThumbnailError::writeFailed("cannot write " + target.string(), error);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    throw ThumbnailError::writeFailed("cannot rename onto " + target.string(), error);
  }
}

}  // namespace

FreedesktopThumbnails::FreedesktopThumbnails(std::filesystem::path cacheHome) : cacheHome_(std::move(cacheHome)) {}

std::optional<std::filesystem::path> FreedesktopThumbnails::cacheHomeFrom(const char* xdgCacheHome,
                                                                           const char* home) {
  // A relative XDG_CACHE_HOME is ignored, and so is an empty HOME.
  if (xdgCacheHome && std::filesystem::path(xdgCacheHome).is_absolute()) return std::filesystem::path(xdgCacheHome);
  if (home && *home) return std::filesystem::path(home) / ".cache";
  return std::nullopt;
}

std::string FreedesktopThumbnails::fileURI(const std::filesystem::path& absolutePath) {
  if (!absolutePath.is_absolute()) throw ThumbnailError::notAbsolute(absolutePath.string());
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : absolutePath.string()) {
    if (keptInPath(c)) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri += {'%', hex[c >> 4], hex[c & 0xf]};
    }
  }
  return uri;
}

std::filesystem::path FreedesktopThumbnails::folderPath(ThumbnailFolder folder) const {
  return cacheHome_ / "thumbnails" / (folder == ThumbnailFolder::normal ? "normal" : "large");
}

std::filesystem::path FreedesktopThumbnails::thumbnailPath(std::string_view fileURI, ThumbnailFolder folder) const {
  return folderPath(folder) / (md5Hex(fileURI) + ".png");
}

void FreedesktopThumbnails::store(std::string_view fileURI, std::int64_t mtime, std::string_view image,
                                  ThumbnailFolder folder) const {
  // The image is scaled to the folder's edge and the two Thumb:: fields are set before anything
  // touches the disk, so when this step throws, nothing is written.
  std::string png = png::replacingText(thumbnailPng(image, edge(folder)), "Thumb::",
                                       {{std::string(uriKey), std::string(fileURI)},
                                        {std::string(mtimeKey), std::to_string(mtime)}});
  makeFolders(folderPath(folder));
  writeAtomically(thumbnailPath(fileURI, folder), png);
}

bool FreedesktopThumbnails::isCurrent(std::string_view fileURI, std::int64_t mtime, ThumbnailFolder folder) const {
  std::ifstream in(thumbnailPath(fileURI, folder), std::ios::binary);
  // A missing thumbnail, or one that cannot be opened, is not current.
  if (!in) return false;
  std::string head(headReadLimit, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the limit is kept whole; gcount gives how much was read.
  head.resize(static_cast<std::size_t>(in.gcount()));
  auto text = png::leadingText(head);
  auto uri = text.find(std::string(uriKey));
  auto stamp = text.find(std::string(mtimeKey));
  // The mtime is compared as decimal text, so it must equal the stored field byte for byte.
  return uri != text.end() && uri->second == fileURI && stamp != text.end() && stamp->second == std::to_string(mtime);
}

}  // namespace orvane::fileprovider::host
