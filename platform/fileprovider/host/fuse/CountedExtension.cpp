/*
 * Passes each call that takes a completion on to the wrapped extension. counted() wraps that
 * completion, so each started_() is paired with one ended_() after the completion has run. An
 * owner counting both can tell when no completion is still under way.
 */
#include "platform/fileprovider/host/fuse/CountedExtension.h"

namespace orvane::fileprovider::host {

template <typename Completion>
Completion CountedExtension::counted(Completion completion) {
  // Runs before the call is passed on, so the count is already up if the wrapped extension
  // finishes at once, even on another thread.
  started_();
  // ended_ is captured as a copy, so the wrapper never touches this CountedExtension. If the
  // wrapped extension never calls the completion, ended_ is never called for it.
  return [completion = std::move(completion), ended = ended_](auto&&... args) {
    completion(std::forward<decltype(args)>(args)...);
    ended();
  };
}

ProgressPtr CountedExtension::item(const ItemIdentifier& identifier, ItemCompletion completion) {
  return wrapped_->item(identifier, counted(std::move(completion)));
}

ProgressPtr CountedExtension::fetchContents(const ItemIdentifier& identifier, const std::optional<ItemVersion>& version,
                                            FetchContentsCompletion completion) {
  return wrapped_->fetchContents(identifier, version, counted(std::move(completion)));
}

ProgressPtr CountedExtension::createItem(ItemPtr itemTemplate, ItemFields fields,
                                         std::optional<std::filesystem::path> contents, CreateItemOptions options,
                                         ChangeItemCompletion completion) {
  return wrapped_->createItem(std::move(itemTemplate), fields, std::move(contents), options,
                              counted(std::move(completion)));
}

ProgressPtr CountedExtension::modifyItem(ItemPtr item, ItemVersion baseVersion, ItemFields changedFields,
                                         std::optional<std::filesystem::path> newContents, ModifyItemOptions options,
                                         ChangeItemCompletion completion) {
  return wrapped_->modifyItem(std::move(item), std::move(baseVersion), changedFields, std::move(newContents), options,
                              counted(std::move(completion)));
}

ProgressPtr CountedExtension::deleteItem(const ItemIdentifier& identifier, ItemVersion baseVersion,
                                         DeleteItemOptions options, ErrorCompletion completion) {
  return wrapped_->deleteItem(identifier, std::move(baseVersion), options, counted(std::move(completion)));
}

}  // namespace orvane::fileprovider::host
