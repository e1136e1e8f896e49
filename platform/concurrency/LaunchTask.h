#pragma once

// Starts an asynchronous operation and returns at once. Nothing waits for it, keeps it or cancels
// it: the body is responsible for reporting its own end (calling its completion handler).
//
// Bodies block on I/O for as long as a transfer takes, so each runs on a thread of its own rather
// than in a fixed pool where a few slow ones would hold up the rest; any number run at a time.
// The body owns what it captures (move-only captures are fine) and must not throw: an exception
// leaving it ends the process. Throws std::system_error when the system refuses a new thread.

#include <concepts>
#include <thread>
#include <type_traits>
#include <utility>

namespace orvane {

template <class Body>
  requires std::invocable<std::decay_t<Body>>
void launchTask(Body&& body) {
  std::thread(std::forward<Body>(body)).detach();
}

}  // namespace orvane
