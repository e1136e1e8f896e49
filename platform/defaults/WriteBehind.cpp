#include "platform/defaults/WriteBehind.h"

#include "platform/defaults/DefaultsError.h"
#include "platform/defaults/DefaultsFile.h"

namespace orvane::defaults {

WriteBehind::WriteBehind(log::Logger logger, std::string failurePrefix)
    : logger_(std::move(logger)), failurePrefix_(std::move(failurePrefix)), thread_([this] { run(); }) {}

WriteBehind::~WriteBehind() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WriteBehind::enqueue(std::filesystem::path file, Change change) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(Pending{nextNumber_++, std::move(file), std::move(change)});
  }
  changed_.notify_all();
}

json::Value WriteBehind::read(const std::filesystem::path& file) const {
  // The file is read under the lock, so a write that lands meanwhile is seen either on disk or
  // still queued, never in neither. The read takes no file lock and never waits on the other
  // program.
  std::lock_guard guard(lock_);
  json::Value object = file::readObject(file);
  for (const auto& pending : queue_) {
    if (pending.file != file) continue;
    json::Value edited = object;
    try {
      pending.change(edited);
    } catch (...) {
      continue;  // it fails when it lands too
    }
    if (edited.is_object()) object = std::move(edited);
  }
  return object;
}

void WriteBehind::flush() {
  std::unique_lock guard(lock_);
  const auto last = nextNumber_;
  changed_.wait(guard, [&] { return landed_ >= last; });
}

void WriteBehind::run() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything landed
    const Pending pending = queue_.front();
    guard.unlock();
    try {
      file::update(pending.file, pending.change);
    } catch (const DefaultsError& e) {
      logger_.error(failurePrefix_ + e.what());
    } catch (...) {
      logger_.error(failurePrefix_ + log::errorText(std::current_exception()));
    }
    guard.lock();
    queue_.pop_front();
    landed_ = pending.number + 1;
    changed_.notify_all();
  }
}

}  // namespace orvane::defaults
