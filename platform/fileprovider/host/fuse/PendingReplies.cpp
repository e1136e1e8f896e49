/*
 * Hold puts each request into held_ as registering before it installs the interrupt function, and
 * moves it to waiting, with a ticket in byTicket_ and an optional entry in deadlines_. From then
 * on, take, interrupted and the deadline thread each remove the request from both maps under
 * mutex_, so whichever comes first answers it. Close takes session_ exclusively, so it waits for
 * replies already under way in answer and keeps new ones from starting.
 */
#include "platform/fileprovider/host/fuse/PendingReplies.h"

#include <cerrno>
#include <exception>
#include <vector>

#include "platform/fileprovider/host/ErrnoMapping.h"
#include "platform/fileprovider/host/HostError.h"

namespace orvane::fileprovider::host {

// The deadline thread starts here and runs until the destructor sets stopping_.
PendingReplies::PendingReplies() : deadlineThread_([this] { expireDeadlines(); }) {}

PendingReplies::~PendingReplies() {
  {
    std::lock_guard lock(mutex_);
    // This is set under mutex_ so the thread cannot check it and then miss the wakeup.
    stopping_ = true;
  }
  deadlineChanged_.notify_all();
  deadlineThread_.join();
}

std::optional<PendingReplies::Ticket> PendingReplies::hold(fuse_req_t req, std::optional<Clock::duration> limit,
                                                          int expiredErrno) {
  Ticket ticket = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      fuse_reply_err(req, EIO);
      return std::nullopt;
    }
    ticket = ++tickets_;
    // The request is registering before libfuse can call onInterrupt, so an immediate interrupt
    // only marks it, and hold itself replies.
    held_[req] = Held{State::registering, ticket};
  }
  // May call onInterrupt at once, on this thread, when the kernel interrupted the request already.
  fuse_req_interrupt_func(req, &PendingReplies::onInterrupt, this);
  {
    std::lock_guard lock(mutex_);
    auto it = held_.find(req);
    // close() only clears byTicket_, which does not yet hold this request, so a close in between
    // is caught here by closed_.
    if (it->second.state == State::registering && !closed_) {
      it->second.state = State::waiting;
      byTicket_[ticket] = req;
      if (limit) deadlines_.emplace(Clock::now() + *limit, Deadline{ticket, expiredErrno});
      // This wakes the thread so it can wait on a deadline that may now be the earliest one.
      if (limit) deadlineChanged_.notify_all();
      return ticket;
    }
    const bool interrupted = it->second.state == State::interruptedEarly;
    held_.erase(it);
    if (!interrupted) {
      fuse_reply_err(req, EIO);
      return std::nullopt;
    }
  }
  fuse_reply_err(req, EINTR);
  return std::nullopt;
}

void PendingReplies::close() {
  // This waits for every answer() in progress and blocks new ones until the replies below are
  // sent.
  std::unique_lock alive(session_);
  std::vector<fuse_req_t> waiting;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto& [ticket, req] : byTicket_) {
      waiting.push_back(req);
      held_.erase(req);
    }
    byTicket_.clear();
  }
  // The replies go out after mutex_ is released, because the lock order puts libfuse's lock before
  // mutex_.
  for (fuse_req_t req : waiting) fuse_reply_err(req, EIO);
}

std::optional<fuse_req_t> PendingReplies::take(Ticket ticket) {
  std::lock_guard lock(mutex_);
  const auto it = byTicket_.find(ticket);
  if (it == byTicket_.end()) return std::nullopt;
  const fuse_req_t req = it->second;
  byTicket_.erase(it);
  // Erasing from both maps makes a later answer, interrupt or deadline for this request find
  // nothing.
  held_.erase(req);
  return req;
}

void PendingReplies::onInterrupt(fuse_req_t req, void* self) { static_cast<PendingReplies*>(self)->interrupted(req); }

void PendingReplies::interrupted(fuse_req_t req) {
  {
    std::lock_guard lock(mutex_);
    const auto it = held_.find(req);
    // Answered already: libfuse may still call while the answer is on its way.
    if (it == held_.end()) return;
    // hold() sees interruptedEarly and answers EINTR itself.
    if (it->second.state == State::registering) {
      it->second.state = State::interruptedEarly;
      return;
    }
    // Any deadline entry stays, and its take later finds no ticket.
    byTicket_.erase(it->second.ticket);
    held_.erase(it);
  }
  fuse_reply_err(req, EINTR);
}

void PendingReplies::expireDeadlines() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (deadlines_.empty()) {
      deadlineChanged_.wait(lock);
      continue;
    }
    const auto next = deadlines_.begin()->first;
    // A wait can end early or on a notify, so the loop checks again.
    if (Clock::now() < next) {
      deadlineChanged_.wait_until(lock, next);
      continue;
    }
    const Deadline expired = deadlines_.begin()->second;
    deadlines_.erase(deadlines_.begin());
    // answer() takes session_ and then mutex_ through take, and it calls libfuse, so mutex_ must
    // be free.
    lock.unlock();
    answer(expired.ticket, [&](fuse_req_t req) {
      fuse_reply_err(req, expired.expiredErrno != 0
                              ? expired.expiredErrno
                              : errnoFor(std::make_exception_ptr(HostError(HostError::Kind::namespaceTimedOut,
                                                                           "no answer within the host's limit"))));
    });
    lock.lock();
  }
}

}  // namespace orvane::fileprovider::host
