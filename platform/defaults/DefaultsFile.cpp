/*
 * Reads and rewrites one JSON defaults file. readObject opens it with no lock and turns any
 * failure into an empty object. update creates the directory, takes an exclusive FileLock on the
 * ".lock" sidecar, reads the object, applies the caller's change, serializes it and hands the
 * bytes to replaceAtomically. That writes a mkostemp temporary beside the file, fsyncs and closes
 * it, then renames it over the file. Every failure on the write path is thrown as a DefaultsError,
 * and once the temporary exists each failure unlinks it.
 */
#include "platform/defaults/DefaultsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/container/PrivateDirectories.h"
#include "platform/coordination/FileLock.h"
#include "platform/defaults/DefaultsError.h"

namespace orvane::defaults::file {
namespace {

// Owns one descriptor and closes it on destruction unless close() already did; -1 means it holds
// none.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // close() can report a failed write-back; the caller wants to know before it renames.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

[[noreturn]] void throwSystemError(const std::string& what, const std::filesystem::path& path) {
  // errno is taken before building the message, since the string work may change it.
  const int error = errno;
  throw DefaultsError(DefaultsError::Kind::writeFailed, what + " " + path.string() + ": " + std::strerror(error),
                      error);
}

// Appends until end of file and retries EINTR; on any other error it returns false, and out may
// then hold part of the file.
bool readAll(int fd, std::string& out) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked; the loop goes on after the part written.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Appends to the whole name rather than replacing the extension, e.g. "defaults.json" becomes
// "defaults.json.lock".
std::filesystem::path sidecar(const std::filesystem::path& file, const char* suffix) {
  std::filesystem::path result = file;
  result += suffix;
  return result;
}

void replaceAtomically(const std::filesystem::path& file, const std::string& bytes) {
  // mkostemp rewrites the six X characters in place, so the name is kept in a mutable string for
  // the later unlink and rename.
  std::string temporary = sidecar(file, ".tmp-XXXXXX").string();
  FileDescriptor out(::mkostemp(temporary.data(), O_CLOEXEC));  // mode 0600
  if (out.get() < 0) throwSystemError("cannot create a temporary file beside", file);
  const auto failWith = [&](const char* what) {
    // unlink may overwrite errno, so it is saved and restored and the error thrown names the call
    // that failed.
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    throwSystemError(what, temporary);
  };
  if (!writeAll(out.get(), bytes)) failWith("cannot write");
  if (::fsync(out.get()) != 0) failWith("cannot flush");
  // close() sets the descriptor to -1, so the destructor does not close it a second time.
  if (out.close() != 0) failWith("cannot close");
  if (::rename(temporary.c_str(), file.c_str()) != 0) failWith("cannot rename");

  // The rename itself is durable only once the directory is flushed; failing that loses nothing
  // readers can see, so it is not an error.
  const std::filesystem::path directory = file.has_parent_path() ? file.parent_path() : ".";
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

json::Value readObject(const std::filesystem::path& file) {
  // O_NONBLOCK and the regular-file check keep a FIFO or device in the file's place from hanging us.
  FileDescriptor in(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st{};
  std::string bytes;
  // The checks run in order, so fstat sees only a descriptor that opened; any failure reads as an
  // empty object.
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || !readAll(in.get(), bytes)) {
    return json::Value::object();
  }
  try {
    json::Value value = json::parse(bytes);
    // Valid JSON that is not an object also falls through to the empty object.
    if (value.is_object()) return value;
  } catch (const json::DecodingError&) {
    // A corrupt file reads as empty; the next write replaces it.
  }
  return json::Value::object();
}

void update(const std::filesystem::path& file, const std::function<void(json::Value& object)>& change) {
  // An empty path is a suite with no location, as UserDefaults::standard makes when there is no
  // config directory.
  if (file.empty()) throw DefaultsError(DefaultsError::Kind::noLocation, "no home directory for the defaults");
  if (file.has_parent_path()) {
    if (auto error = container::createPrivateDirectories(file.parent_path())) {
      throw DefaultsError(DefaultsError::Kind::writeFailed,
                          "cannot create " + file.parent_path().string() + ": " + error.message(), error.value());
    }
  }

  // Held in an optional so it is built inside the try yet lives to the end of the function.
  std::optional<coordination::FileLock> lock;
  try {
    lock.emplace(sidecar(file, ".lock"), coordination::FileLock::Mode::exclusive);
  } catch (const coordination::FileLockError& e) {
    throw DefaultsError(DefaultsError::Kind::writeFailed, e.detail, e.error);
  }

  // Read only after the lock is held, so no other writer's change can land between this read and
  // the rename.
  json::Value object = readObject(file);
  change(object);
  // change receives the whole value and may replace it with something that is not an object.
  if (!object.is_object()) {
    throw DefaultsError(DefaultsError::Kind::invalidValue, "the defaults must stay a JSON object");
  }
  std::string bytes;
  try {
    bytes = json::serialize(object);
  } catch (const json::EncodingError& e) {
    throw DefaultsError(DefaultsError::Kind::invalidValue, e.detail);
  }
  replaceAtomically(file, bytes);
}  // the lock is released as it goes out of scope

}  // namespace orvane::defaults::file
