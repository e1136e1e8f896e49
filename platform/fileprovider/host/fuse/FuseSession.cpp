#include "platform/fileprovider/host/fuse/FuseSession.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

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

// Ends a connection the kernel still holds open for late users of a detached mount.
void abortConnection(dev_t device);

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
  if (fuse_session_mount(session_, mountPoint_.c_str()) != 0) {
    fuse_session_destroy(session_);
    session_ = nullptr;
    throw FuseSessionError(FuseSessionError::Kind::mountFailed, "cannot mount at " + mountPoint_.string());
  }
  mounted_ = true;
  std::promise<void> ended;
  loopEnded_ = ended.get_future();
  loop_ = std::thread([session = session_, ended = std::move(ended)]() mutable {
    fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, 16);
    fuse_loop_cfg_set_idle_threads(config, 4);
    fuse_session_loop_mt(session, config);
    fuse_loop_cfg_destroy(config);
    ended.set_value();
  });
  // stat() of the mount point would be a request to ourselves; the loop runs, so it is answered.
  struct stat st {};
  if (::stat(mountPoint_.c_str(), &st) == 0) device_ = st.st_dev;
}

FuseSession::~FuseSession() { unmount(); }

void FuseSession::unmount(std::chrono::milliseconds grace) {
  if (!mounted_) return;
  mounted_ = false;
  fuse_session_exit(session_);
  // Once the last user is gone, the detached mount ends the connection, which wakes every worker
  // blocked reading the device.
  if (!detachStaleMount(mountPoint_)) fuse_session_unmount(session_);
  if (loopEnded_.wait_for(grace) != std::future_status::ready) abortConnection(device_);
  loop_.join();
  // Closing the device (in destroy) ends whatever the kernel still holds of the connection.
  fuse_session_destroy(session_);
  session_ = nullptr;
}

namespace {

void abortConnection(dev_t device) {
  if (device == 0) return;
  const auto abort = std::filesystem::path("/sys/fs/fuse/connections") / std::to_string(minor(device)) / "abort";
  const int fd = ::open(abort.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  [[maybe_unused]] const auto written = ::write(fd, "1", 1);
  ::close(fd);
}

}  // namespace

bool detachStaleMount(const std::filesystem::path& path) {
  if (::umount2(path.c_str(), MNT_DETACH) == 0) return true;
  if (::geteuid() == 0) return false;
  // A user's FUSE mount is detached through the setuid helper, without a shell.
  const std::string command = "fusermount3";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp(command.c_str(), command.c_str(), "-u", "-z", "-q", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace orvane::fileprovider::host
