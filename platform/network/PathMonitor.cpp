/*
 * Runs one watcher thread per started monitor; it re-reads links and routes after each batch of
 * notifications and posts each changed status to the serial queue. start() builds a Watch holding
 * both sockets, an eventfd wake-up, the queue and a shared Delivery, then runs run() on the
 * thread. cancel() marks the Delivery cancelled, signals the eventfd so poll returns, joins the
 * thread, then waits for a marker task on the queue. The thread holds only a raw pointer to the
 * Watch; watch_ keeps the Watch alive until cancel() has joined the thread. Queued updates keep
 * the Delivery alive through their own shared_ptr.
 */
#include "platform/network/PathMonitor.h"

#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include "platform/network/NetlinkSocket.h"
#include "platform/network/PathMonitorError.h"
#include "platform/network/RouteDump.h"

namespace orvane::network {
namespace {

// A notification from any of these groups only triggers a full re-read; discardPending drops its
// content unread.
constexpr uint32_t watchedGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                                   RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;

}  // namespace

// Everything here is set before the watcher thread starts and destroyed after it has ended.
struct PathMonitor::Watch {
  // The handler, shared with the updates already queued, which check `cancelled` before calling it.
  struct Delivery {
    explicit Delivery(PathMonitoring::UpdateHandler handler) : handler(std::move(handler)) {}
    const PathMonitoring::UpdateHandler handler;
    // Set by cancel() before the join; a queued update that reads true skips the handler, and
    // cancel then waits out any update that had already passed the check.
    std::atomic<bool> cancelled{false};
  };

  class WakeUp {
   public:
    // Non-blocking, so signal() cannot stall cancel(). Only its readiness matters: the counter is
    // never read, so once signalled it stays readable.
    WakeUp() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
      if (fd_ < 0) {
        throw PathMonitorError(PathMonitorError::Kind::socket, errno,
                               std::string("wake-up descriptor: ") + std::strerror(errno));
      }
    }
    ~WakeUp() { ::close(fd_); }
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    int fd() const { return fd_; }
    void signal() const {
      const uint64_t one = 1;
      // Retried only when interrupted by a signal.
      while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
      }
    }

   private:
    const int fd_;
  };

  Watch(std::shared_ptr<SerialQueue> queue, UpdateHandler handler)
      : queue(std::move(queue)), delivery(std::make_shared<Delivery>(std::move(handler))) {}

  NetlinkSocket notifications{watchedGroups};  // subscribed before the first read: no change is missed
  // A separate socket with no groups carries the dumps, so it blocks as transact requires and dump
  // answers never mix with notifications.
  NetlinkSocket requests{0};
  WakeUp wakeUp;
  const std::shared_ptr<SerialQueue> queue;
  const std::shared_ptr<Delivery> delivery;
  std::thread watcher;

  void report(PathStatus status) const {
    // The lambda copies the shared_ptr, so the Delivery outlives the Watch for as long as the
    // update stays queued.
    queue->async([delivery = delivery, status] {
      if (!delivery->cancelled.load()) delivery->handler(status);
    });
  }

  // False once told to stop or when the socket fails.
  bool waitForChange() {
    // Waits on both descriptors with no timeout.
    pollfd fds[2] = {{notifications.fd(), POLLIN, 0}, {wakeUp.fd(), POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
      // Another poll failure ends the watcher, and the last reported status stands.
      if (errno != EINTR) return false;
    }
    // Checked before the notification socket, so a cancel wins even when both are ready.
    if (fds[1].revents != 0) return false;
    // An error or hangup ends the watcher only when no data waits; with POLLIN also set, the
    // pending data is still read.
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (fds[0].revents & POLLIN) == 0) return false;
    try {
      notifications.discardPending();  // many notifications, one re-read
    } catch (const PathMonitorError&) {
      // A failing read ends the watcher, the same as a socket failure.
      return false;
    }
    return true;
  }

  void run() {
    // Empty until the first report, so the first status read is always reported.
    std::optional<PathStatus> last;
    do {
      std::optional<PathStatus> now;
      try {
        now = pathStatus(dumpRoutes(requests));
      } catch (const PathMonitorError&) {
        // Only the first dump turns a failure into unsatisfied, so start always yields an update.
        // A later failure leaves now empty, and nothing is reported.
        if (!last) now = PathStatus::unsatisfied;
      }
      // For example, unsatisfied, then satisfied, then satisfied again reports only the first two.
      if (now && now != last) {
        last = now;
        report(*now);
      }
    } while (waitForChange());
  }
};

PathMonitor::PathMonitor() = default;
PathMonitor::~PathMonitor() { cancel(); }

void PathMonitor::start(std::shared_ptr<SerialQueue> queue, UpdateHandler handler) {
  std::lock_guard lock(mutex_);
  // Does nothing after a cancel or an earlier start.
  if (started_ || cancelled_) return;
  // The Watch constructor opens the sockets. If it throws, started_ stays false and start may be
  // tried again.
  auto watch = std::make_unique<Watch>(std::move(queue), std::move(handler));
  // Started under the lock, so cancel() cannot take watch_ before the thread and the Watch are
  // both in place.
  watch->watcher = std::thread([watch = watch.get()] { watch->run(); });
  watch_ = std::move(watch);
  started_ = true;
}

void PathMonitor::cancel() {
  std::unique_ptr<Watch> watch;
  {
    std::lock_guard lock(mutex_);
    // Set even when never started, so a later start does nothing.
    cancelled_ = true;
    // Taken out under the lock so the join and the queue wait run without mutex_. A second cancel
    // finds null and returns.
    watch = std::move(watch_);
  }
  if (!watch) return;
  // The flag comes first, so updates queued from now on are skipped. Then the thread is woken and
  // joined.
  watch->delivery->cancelled.store(true);
  watch->wakeUp.signal();
  watch->watcher.join();
  // An update may be running on the queue right now: wait until it has ended, unless this is it.
  if (!watch->queue->isCurrent()) {
    // The queue is serial, so when this marker runs every earlier update has ended. The Watch and
    // its sockets are destroyed when this scope ends.
    auto passed = std::make_shared<std::promise<void>>();
    watch->queue->async([passed] { passed->set_value(); });
    passed->get_future().wait();
  }
}

}  // namespace orvane::network
