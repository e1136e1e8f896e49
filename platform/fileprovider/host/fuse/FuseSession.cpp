#include "platform/fileprovider/host/fuse/FuseSession.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace orvane::fileprovider::host {
namespace {

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// A worker's wait set: the device, which wakes one waiting worker per request, and the wake-up
// descriptor, which wakes all. Level-triggered, so a worker back from a request finds the next
// one already queued without a new wake-up. -1 when the set cannot be made.
int waitSet(int device, int wake) {
  const int poller = ::epoll_create1(EPOLL_CLOEXEC);
  if (poller < 0) return -1;
  epoll_event request{};
  request.events = EPOLLIN | EPOLLEXCLUSIVE;
  request.data.fd = device;
  epoll_event stop{};
  stop.events = EPOLLIN;
  stop.data.fd = wake;
  if (::epoll_ctl(poller, EPOLL_CTL_ADD, device, &request) != 0 ||
      ::epoll_ctl(poller, EPOLL_CTL_ADD, wake, &stop) != 0) {
    ::close(poller);
    return -1;
  }
  return poller;
}

}  // namespace

std::optional<std::string> FuseSession::unavailableReason() {
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return "no usable /dev/fuse";
  ::close(fd);
  if (::geteuid() != 0 && !onPath("fusermount3")) return "no fusermount3 on the PATH";
  return std::nullopt;
}

FuseSession::FuseSession(FuseFileSystem& fileSystem, std::filesystem::path mountPoint, const std::string& fsName)
    : mountPoint_(std::move(mountPoint)) {
  if (auto reason = unavailableReason()) throw FuseSessionError(FuseSessionError::Kind::unavailable, *reason);

  // Commas would split the option list.
  std::string name = fsName;
  for (char& c : name) {
    if (c == ',') c = '_';
  }
  std::vector<std::string> argv = {"orvane-fileprovider", "-o", "fsname=" + name + ",subtype=orvane,default_permissions"};
  std::vector<char*> raw;
  for (auto& arg : argv) raw.push_back(arg.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(raw.size()), raw.data());
  session_ = fuse_session_new(&args, &fuseCallbacks(), sizeof(fuse_lowlevel_ops), &fileSystem);
  fuse_opt_free_args(&args);
  if (!session_) throw FuseSessionError(FuseSessionError::Kind::mountFailed, "the FUSE session could not be made");
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0 || fuse_session_mount(session_, mountPoint_.c_str()) != 0) {
    if (wakeFd_ >= 0) ::close(wakeFd_);
    fuse_session_destroy(session_);
    throw FuseSessionError(FuseSessionError::Kind::mountFailed, "cannot mount at " + mountPoint_.string());
  }
  mounted_ = true;
  // Workers wait before reading, so a read that finds nothing (another worker took the request)
  // must not block.
  const int device = fuse_session_fd(session_);
  ::fcntl(device, F_SETFL, ::fcntl(device, F_GETFL) | O_NONBLOCK);
  for (int i = 0; i < workerCount; ++i) {
    const int poller = waitSet(device, wakeFd_);
    if (poller < 0) {
      for (int made : pollers_) ::close(made);
      fuse_session_unmount(session_);
      ::close(wakeFd_);
      fuse_session_destroy(session_);
      throw FuseSessionError(FuseSessionError::Kind::mountFailed, "cannot wait on the FUSE device");
    }
    pollers_.push_back(poller);
  }
  running_ = workerCount;
  for (int poller : pollers_) workers_.emplace_back([this, poller] { serve(poller); });
}

FuseSession::~FuseSession() { unmount(); }

void FuseSession::serve(int poller) {
  fuse_buf buffer{};
  while (!fuse_session_exited(session_)) {
    epoll_event events[2];
    const int count = ::epoll_wait(poller, events, 2, -1);
    if (count < 0 && errno != EINTR) break;
    bool stop = false;
    bool request = false;
    for (int i = 0; i < count; ++i) {
      stop = stop || events[i].data.fd == wakeFd_;
      request = request || events[i].data.fd != wakeFd_;
    }
    if (stop) break;
    if (!request) continue;
    const int received = fuse_session_receive_buf(session_, &buffer);
    if (received == -EAGAIN || received == -EINTR) continue;
    // 0: the connection ended (ENODEV), which marks the session exited.
    if (received <= 0) break;
    fuse_session_process_buf(session_, &buffer);
  }
  std::free(buffer.mem);
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  ended_.notify_all();
}

void FuseSession::unmount(std::chrono::milliseconds grace) {
  if (!mounted_) return;
  mounted_ = false;
  // Once the last user is gone, the detached mount ends the connection and the workers see it.
  if (!detachStaleMount(mountPoint_)) fuse_session_unmount(session_);
  {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, grace, [&] { return running_ == 0; });
  }
  fuse_session_exit(session_);
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  for (int poller : pollers_) ::close(poller);
  pollers_.clear();
  ::close(wakeFd_);
  // Closes the device, which ends whatever the kernel still holds of the connection: with nobody
  // left to answer, a late user's call would otherwise wait forever. The mount itself is gone
  // already, so this only tidies the session (libfuse may log that there was nothing to unmount).
  fuse_session_unmount(session_);
  fuse_session_destroy(session_);
  session_ = nullptr;
}

bool detachStaleMount(const std::filesystem::path& path) {
  if (::umount2(path.c_str(), MNT_DETACH) == 0) return true;
  if (::geteuid() == 0) return false;
  // A user's FUSE mount is detached through the setuid helper, without a shell.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("fusermount3", "fusermount3", "-u", "-z", "-q", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace orvane::fileprovider::host
