/*
 * Registers an inotify watch and an eventfd in the constructor, so a signal posted after
 * construction is already queued for next(). next() then blocks in poll on both descriptors,
 * drains every queued inotify event and reports whether any matched the name, while stop() writes
 * to the eventfd from another thread to end that wait. Both descriptors are non-blocking, so
 * draining ends on EAGAIN instead of blocking.
 */
#include "platform/distributed/SignalWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/container/PrivateDirectories.h"
#include "platform/distributed/NotificationCenterError.h"

namespace orvane::distributed {
SignalWatch::SignalWatch(const std::filesystem::path& folder, std::string name)
    : name_(std::move(name)), buffer_(64 * (sizeof(inotify_event) + NAME_MAX + 1)) {
  if (auto error = container::createPrivateDirectories(folder)) {
    throw NotificationCenterError::systemCall(NotificationCenterError::Kind::folder, error.value(), "cannot create " + folder.string());
  }
  inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify_ < 0) throw NotificationCenterError::systemCall(NotificationCenterError::Kind::watch, errno, "inotify");
  wakeUp_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeUp_ < 0) {
    // errno is saved before close() because close() may overwrite it.
    const int code = errno;
    ::close(inotify_);
    throw NotificationCenterError::systemCall(NotificationCenterError::Kind::watch, code, "wake-up descriptor");
  }
  if (::inotify_add_watch(inotify_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    // Every descriptor opened so far is closed before the throw, since the destructor does not run
    // for a constructor that throws.
    const int code = errno;
    ::close(inotify_);
    ::close(wakeUp_);
    throw NotificationCenterError::systemCall(NotificationCenterError::Kind::watch, code, "cannot watch " + folder.string());
  }
}

SignalWatch::~SignalWatch() {
  ::close(inotify_);
  ::close(wakeUp_);
}

void SignalWatch::stop() {
  const uint64_t one = 1;
  // The eventfd is never read, so once this write succeeds it stays readable and every later call
  // of next() returns nullopt at once.
  while (::write(wakeUp_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

std::optional<bool> SignalWatch::next() {
  pollfd fds[2] = {{inotify_, POLLIN, 0}, {wakeUp_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // Checked before the inotify side, so a stop wins even when events are still pending.
    if (fds[1].revents != 0) return std::nullopt;
    if ((fds[0].revents & POLLIN) == 0) return std::nullopt;  // an error or hang-up, nothing to read

    bool named = false;
    bool readAny = false;
    for (;;) {
      // Repeats until EAGAIN, draining the whole queue so that posts that arrived together count
      // once.
      const ssize_t n = ::read(inotify_, buffer_.data(), buffer_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;
        return std::nullopt;
      }
      readAny = true;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer_.data() + at);
        // The name is padded with NULs to its length, so it is read as a C string. An overflowed
        // queue may have lost this name's event: one call too many beats a lost signal.
        if ((event->mask & IN_Q_OVERFLOW) != 0 ||
            (event->len > 0 && (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 && name_ == event->name)) {
          named = true;
        }
        // Each record is a header followed by len name bytes, padding included; this steps to the
        // next record.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    // When poll reported input but the first read already got EAGAIN, nothing was read and the
    // outer loop polls again rather than reporting false.
    if (readAny) return named;
  }
}

}  // namespace orvane::distributed
