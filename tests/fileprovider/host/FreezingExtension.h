#pragma once

// The extension as a killed host's process leaves it, for a test: once frozen, every answer stays
// where it is, so nothing the extension does after answering (dropping its resume rows, its
// bookkeeping) happens until thaw(). A host killed just before it took its answers in sees the
// service's work done and its own journal still sending. Any thread.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/fileprovider/ReplicatedExtension.h"

namespace orvane::test {

class FreezingExtension final : public fileprovider::ReplicatedExtension,
                                public std::enable_shared_from_this<FreezingExtension> {
 public:
  explicit FreezingExtension(std::shared_ptr<fileprovider::ReplicatedExtension> wrapped)
      : wrapped_(std::move(wrapped)) {}

  void freeze() {
    std::lock_guard lock(mutex_);
    frozen_ = true;
  }
  // Blocks until every call made has reached its answer and waits there; false past limit.
  bool waitUntilAllFrozen(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return waiting_ == out_; });
  }
  // Calls made that have not reached their answer yet: each is at the service, or on its way.
  int unanswered() {
    std::lock_guard lock(mutex_);
    return out_ - waiting_;
  }
  void thaw() {
    {
      std::lock_guard lock(mutex_);
      frozen_ = false;
    }
    changed_.notify_all();
  }

  void invalidate() override { wrapped_->invalidate(); }
  fileprovider::ProgressPtr item(const fileprovider::ItemIdentifier& identifier,
                                 fileprovider::ItemCompletion completion) override {
    return wrapped_->item(identifier, held(std::move(completion)));
  }
  fileprovider::ProgressPtr fetchContents(const fileprovider::ItemIdentifier& identifier,
                                          const std::optional<fileprovider::ItemVersion>& version,
                                          fileprovider::FetchContentsCompletion completion) override {
    return wrapped_->fetchContents(identifier, version, held(std::move(completion)));
  }
  std::shared_ptr<fileprovider::Enumerator> enumerator(const fileprovider::ItemIdentifier& container) override {
    return wrapped_->enumerator(container);
  }
  fileprovider::ProgressPtr createItem(fileprovider::ItemPtr itemTemplate, fileprovider::ItemFields fields,
                                       std::optional<std::filesystem::path> contents,
                                       fileprovider::CreateItemOptions options,
                                       fileprovider::ChangeItemCompletion completion) override {
    return wrapped_->createItem(std::move(itemTemplate), fields, std::move(contents), options,
                                held(std::move(completion)));
  }
  fileprovider::ProgressPtr modifyItem(fileprovider::ItemPtr item, fileprovider::ItemVersion baseVersion,
                                       fileprovider::ItemFields changedFields,
                                       std::optional<std::filesystem::path> newContents,
                                       fileprovider::ModifyItemOptions options,
                                       fileprovider::ChangeItemCompletion completion) override {
    return wrapped_->modifyItem(std::move(item), std::move(baseVersion), changedFields, std::move(newContents),
                                options, held(std::move(completion)));
  }
  fileprovider::ProgressPtr deleteItem(const fileprovider::ItemIdentifier& identifier,
                                       fileprovider::ItemVersion baseVersion, fileprovider::DeleteItemOptions options,
                                       fileprovider::ErrorCompletion completion) override {
    return wrapped_->deleteItem(identifier, std::move(baseVersion), options, held(std::move(completion)));
  }

 private:
  // The completion, made to wait while frozen; counted out until it has been called.
  template <typename Completion>
  Completion held(Completion completion) {
    {
      std::lock_guard lock(mutex_);
      ++out_;
    }
    return [self = shared_from_this(), completion = std::move(completion)](auto&&... args) {
      {
        std::unique_lock lock(self->mutex_);
        ++self->waiting_;
        self->changed_.notify_all();
        self->changed_.wait(lock, [&] { return !self->frozen_; });
        --self->waiting_;
        --self->out_;
      }
      self->changed_.notify_all();
      completion(std::forward<decltype(args)>(args)...);
    };
  }

  const std::shared_ptr<fileprovider::ReplicatedExtension> wrapped_;
  std::mutex mutex_;  // guards the fields below
  std::condition_variable changed_;
  bool frozen_ = false;
  int out_ = 0;      // calls whose completion has not been called
  int waiting_ = 0;  // of those, the ones whose answer came and waits
};

}  // namespace orvane::test
