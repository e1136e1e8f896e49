#pragma once

// What an extension offers the system for one domain. The system makes one extension object per
// domain and calls its entries on threads of its own, any number at once.
//
// Every entry that takes a completion calls it exactly once: the synchronous ones before they
// return, the others from any thread, possibly after returning. An error reaches the completion
// as a std::exception_ptr (null: no error); the system expects File Provider or Cocoa errors,
// and passes anything else on as it is. Each such entry returns at once with a progress object
// that the system shows; the system owns a file the extension hands over in a completion (it
// moves it away) and the extension must not touch it afterwards. Files the system hands in
// (new contents) stay the system's: the extension reads them during the call only.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileprovider/Enumerator.h"
#include "platform/fileprovider/Item.h"
#include "platform/fileprovider/OptionSet.h"
#include "platform/progress/Progress.h"

namespace orvane::fileprovider {

// Which properties of an item changed (modify) or were set (create).
struct ItemFieldTag;
using ItemFields = OptionSet<ItemFieldTag>;
namespace itemField {
inline constexpr ItemFields contents{1 << 0};
inline constexpr ItemFields filename{1 << 1};
inline constexpr ItemFields parentItemIdentifier{1 << 2};
inline constexpr ItemFields lastUsedDate{1 << 3};
inline constexpr ItemFields tagData{1 << 4};
inline constexpr ItemFields favoriteRank{1 << 5};
inline constexpr ItemFields creationDate{1 << 6};
inline constexpr ItemFields contentModificationDate{1 << 7};
inline constexpr ItemFields fileSystemFlags{1 << 8};
inline constexpr ItemFields extendedAttributes{1 << 9};
inline constexpr ItemFields typeAndCreator{1 << 10};
}  // namespace itemField

struct CreateItemOptionTag;
using CreateItemOptions = OptionSet<CreateItemOptionTag>;
namespace createItemOption {
// The item may exist on the service already (the system is re-importing); match, don't create.
inline constexpr CreateItemOptions mayAlreadyExist{1};
}  // namespace createItemOption

struct ModifyItemOptionTag;
using ModifyItemOptions = OptionSet<ModifyItemOptionTag>;
namespace modifyItemOption {
inline constexpr ModifyItemOptions mayAlreadyExist{1};
}  // namespace modifyItemOption

struct DeleteItemOptionTag;
using DeleteItemOptions = OptionSet<DeleteItemOptionTag>;
namespace deleteItemOption {
// A folder is deleted with everything in it, in this one call.
inline constexpr DeleteItemOptions recursive{1};
}  // namespace deleteItemOption

using ProgressPtr = std::shared_ptr<progress::Progress>;
using ItemPtr = std::shared_ptr<const Item>;

using ItemCompletion = std::function<void(ItemPtr item, std::exception_ptr error)>;
// The file holding the contents, the item they belong to, or the error.
using FetchContentsCompletion =
    std::function<void(std::optional<std::filesystem::path> contents, ItemPtr item, std::exception_ptr error)>;
// The resulting item, the fields the extension has not applied yet, whether the system should
// fetch the contents (again), or the error.
using ChangeItemCompletion =
    std::function<void(ItemPtr item, ItemFields stillPending, bool shouldFetchContent, std::exception_ptr error)>;
using ErrorCompletion = std::function<void(std::exception_ptr error)>;

class ReplicatedExtension {
 public:
  virtual ~ReplicatedExtension() = default;

  // The system is done with this object: no new calls follow; calls already made still end
  // with their completions.
  virtual void invalidate() = 0;

  virtual ProgressPtr item(const ItemIdentifier& identifier, ItemCompletion completion) = 0;

  // version: the version the system wants, absent for the current one.
  virtual ProgressPtr fetchContents(const ItemIdentifier& identifier, const std::optional<ItemVersion>& version,
                                    FetchContentsCompletion completion) = 0;

  // Synchronous. Throws the error that refuses the container (a FileProviderError).
  virtual std::shared_ptr<Enumerator> enumerator(const ItemIdentifier& containerItemIdentifier) = 0;

  virtual ProgressPtr createItem(ItemPtr itemTemplate, ItemFields fields,
                                 std::optional<std::filesystem::path> contents, CreateItemOptions options,
                                 ChangeItemCompletion completion) = 0;

  virtual ProgressPtr modifyItem(ItemPtr item, ItemVersion baseVersion, ItemFields changedFields,
                                 std::optional<std::filesystem::path> newContents, ModifyItemOptions options,
                                 ChangeItemCompletion completion) = 0;

  virtual ProgressPtr deleteItem(const ItemIdentifier& identifier, ItemVersion baseVersion,
                                 DeleteItemOptions options, ErrorCompletion completion) = 0;
};

// Actions the extension adds to the file manager's menu, by identifier.
using ActionIdentifier = std::string;

class CustomAction {
 public:
  virtual ~CustomAction() = default;
  virtual ProgressPtr performAction(const ActionIdentifier& actionIdentifier,
                                    const std::vector<ItemIdentifier>& itemIdentifiers,
                                    ErrorCompletion completion) = 0;
};

struct ThumbnailSize {
  double width = 0;
  double height = 0;
};

class Thumbnailing {
 public:
  virtual ~Thumbnailing() = default;
  // perThumbnail is called once per identifier, in any order and from any thread (image bytes,
  // or none); completion once after all of them.
  virtual ProgressPtr fetchThumbnails(
      const std::vector<ItemIdentifier>& itemIdentifiers, ThumbnailSize requestedSize,
      std::function<void(const ItemIdentifier& identifier, std::optional<Bytes> image, std::exception_ptr error)>
          perThumbnail,
      ErrorCompletion completion) = 0;
};

}  // namespace orvane::fileprovider
