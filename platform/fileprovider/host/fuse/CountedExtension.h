#pragma once

// An extension that counts its calls out: started() runs before each call is passed on and
// ended() after its completion has returned, so an owner can wait until no completion can reach
// it any more. Everything else is the wrapped extension's. Any thread, as the wrapped one.

#include <functional>
#include <memory>

#include "platform/fileprovider/ReplicatedExtension.h"

namespace orvane::fileprovider::host {

class CountedExtension final : public ReplicatedExtension {
 public:
  CountedExtension(std::shared_ptr<ReplicatedExtension> wrapped, std::function<void()> started,
                   std::function<void()> ended)
      : wrapped_(std::move(wrapped)), started_(std::move(started)), ended_(std::move(ended)) {}

  void invalidate() override { wrapped_->invalidate(); }
  ProgressPtr item(const ItemIdentifier& identifier, ItemCompletion completion) override;
  ProgressPtr fetchContents(const ItemIdentifier& identifier, const std::optional<ItemVersion>& version,
                            FetchContentsCompletion completion) override;
  std::shared_ptr<Enumerator> enumerator(const ItemIdentifier& container) override {
    return wrapped_->enumerator(container);
  }
  ProgressPtr createItem(ItemPtr itemTemplate, ItemFields fields, std::optional<std::filesystem::path> contents,
                         CreateItemOptions options, ChangeItemCompletion completion) override;
  ProgressPtr modifyItem(ItemPtr item, ItemVersion baseVersion, ItemFields changedFields,
                         std::optional<std::filesystem::path> newContents, ModifyItemOptions options,
                         ChangeItemCompletion completion) override;
  ProgressPtr deleteItem(const ItemIdentifier& identifier, ItemVersion baseVersion, DeleteItemOptions options,
                         ErrorCompletion completion) override;

 private:
  // The completion, wrapped so that ended() follows it; started() has run.
  template <typename Completion>
  Completion counted(Completion completion);

  const std::shared_ptr<ReplicatedExtension> wrapped_;
  const std::function<void()> started_;
  const std::function<void()> ended_;
};

}  // namespace orvane::fileprovider::host
