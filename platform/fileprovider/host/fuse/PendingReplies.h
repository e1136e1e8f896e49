#pragma once

// Requests that are answered later, from another thread: each is answered exactly once, by the
// first of its completion (take), its deadline (ETIMEDOUT, or the errno its hold names) or an
// interrupt from the kernel (EINTR). The work behind a request goes on either way; its completion
// simply finds nothing to answer.
//
// libfuse calls the interrupt function with the request's own lock held and may call it at any
// time until the request is answered, so the function finds requests by pointer under this
// object's mutex and never holds that mutex while calling into libfuse. Lock order: a request's
// libfuse lock, then mutex_.
//
// close() answers what is still held and ends the replies from other threads, so that none reaches
// a session that is gone; call it before the session goes. The object must outlive the session
// (the interrupt function reaches it). Any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include "platform/fileprovider/host/fuse/FuseApi.h"

namespace orvane::fileprovider::host {

class PendingReplies {
 public:
  using Ticket = std::uint64_t;
  using Clock = std::chrono::steady_clock;

  PendingReplies();
  // Answers nothing still held; call once the session is gone.
  ~PendingReplies();
  PendingReplies(const PendingReplies&) = delete;
  PendingReplies& operator=(const PendingReplies&) = delete;

  // Holds req until answer(), the deadline or an interrupt. Absent when the kernel had already
  // interrupted it (answered EINTR here) or after close() (answered EIO). expiredErrno: the answer
  // at the deadline; 0 for ETIMEDOUT.
  std::optional<Ticket> hold(fuse_req_t req, std::optional<Clock::duration> limit = std::nullopt, int expiredErrno = 0);
  // Calls reply with the request when it is still held, and returns whether it was.
  template <typename Reply>
  bool answer(Ticket ticket, Reply&& reply) {
    std::shared_lock alive(session_);
    const auto req = take(ticket);
    if (req) reply(*req);
    return req.has_value();
  }
  // Answers every held request EIO; later ones are answered EIO by hold().
  void close();

 private:
  enum class State { registering, interruptedEarly, waiting };
  struct Held {
    State state;
    Ticket ticket;
  };
  static void onInterrupt(fuse_req_t req, void* self);
  void interrupted(fuse_req_t req);
  std::optional<fuse_req_t> take(Ticket ticket);
  void expireDeadlines();

  // Held shared while a reply from another thread is under way, exclusively by close().
  std::shared_mutex session_;
  std::mutex mutex_;  // guards the fields below
  std::condition_variable deadlineChanged_;
  std::unordered_map<fuse_req_t, Held> held_;
  std::unordered_map<Ticket, fuse_req_t> byTicket_;
  struct Deadline {
    Ticket ticket;
    int expiredErrno;  // 0: ETIMEDOUT
  };
  std::multimap<Clock::time_point, Deadline> deadlines_;
  Ticket tickets_ = 0;
  bool stopping_ = false;
  bool closed_ = false;
  std::thread deadlineThread_;  // last: it uses the fields above
};

}  // namespace orvane::fileprovider::host
