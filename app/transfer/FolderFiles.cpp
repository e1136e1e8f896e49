#include "app/transfer/FolderFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "kit/transfer/TransferLog.h"

namespace orvane::app {
namespace {

// Closes a directory file descriptor on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Entry {
  std::string name;
  unsigned char type;  // DT_*, never DT_LNK-followed
};

// The folder's entries, hidden ones left out; reads through its own copy of fd.
std::optional<std::vector<Entry>> listFolder(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::nullopt;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return std::nullopt;
  }
  std::vector<Entry> entries;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;  // hidden, "." and ".."
    entries.push_back({e->d_name, e->d_type});
  }
  ::closedir(dir);
  return entries;
}

// head + "/" + below + name, in one allocation.
std::string joined(const std::string& head, const std::string& below, const std::string& name) {
  std::string out;
  out.reserve(head.size() + 1 + below.size() + name.size());
  out.append(head).append(1, '/').append(below).append(name);
  return out;
}

// Holds one descriptor for the root and at most one more, for the folder being listed: each
// folder is opened from the root by its path below it and closed before its subfolders are
// walked, so depth costs no descriptors. A folder whose path is too long to open is skipped, and
// the log says so.
class Walk {
 public:
  Walk(int root, std::string rootPath, std::string rootName, std::stop_token stop)
      : root_(root), rootPath_(std::move(rootPath)), rootName_(std::move(rootName)), stop_(std::move(stop)) {}

  // below: the path under the root, "" or ending in "/".
  bool folder(const std::string& below) {
    if (stop_.stop_requested()) return false;
    std::vector<std::string> subfolders;
    {
      // O_NOFOLLOW: a folder swapped for a link since it was listed is not entered.
      Descriptor fd(below.empty() ? ::fcntl(root_, F_DUPFD_CLOEXEC, 0)
                                  : ::openat(root_, below.substr(0, below.size() - 1).c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (fd.get() < 0) {
        if (errno == ENAMETOOLONG)
          transferLog().error("orvane transfer: skipped a folder nested too deep to open under " + rootPath_);
        return true;  // unreadable: skipped
      }
      auto entries = listFolder(fd.get());
      if (!entries) return true;
      for (Entry& e : *entries) {
        struct stat st {};
        const bool statted = ::fstatat(fd.get(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        // The entry's own type; stat when the listing does not say, or to read a file's size.
        unsigned char type = e.type;
        if (statted) type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
        if (type == DT_DIR) {
          subfolders.push_back(std::move(e.name));
        } else if (type == DT_REG) {
          items_.push_back({joined(rootPath_, below, e.name), joined(rootName_, below, e.name), std::move(e.name),
                            statted ? static_cast<std::int64_t>(st.st_size) : 0});
        }
      }
    }
    for (const std::string& name : subfolders)
      if (!folder(below + name + "/")) return false;
    return true;
  }

  std::vector<StagedLocalItem> take() { return std::move(items_); }

 private:
  const int root_;
  const std::string rootPath_;
  const std::string rootName_;
  const std::stop_token stop_;
  std::vector<StagedLocalItem> items_;
};

}  // namespace

std::vector<StagedLocalItem> collectFolderFiles(const std::filesystem::path& dropped, std::stop_token stop) {
  std::string path = dropped.lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string name = std::filesystem::path(path).filename().string();

  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return {{path, std::nullopt, name, static_cast<std::int64_t>(st.st_size)}};
  if (!S_ISDIR(st.st_mode)) return {};

  Descriptor root(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) return {};
  Walk walk(root.get(), path, name, stop);
  if (!walk.folder("")) return {};
  return walk.take();
}

}  // namespace orvane::app
