// Finder actions: sending a selection as a Transfer stages a draft in the mirror database and wakes
// the application, which uploads nothing until the user sends it from its panel; opening on the
// web hands the first selected item's page to the desktop's URL handler. Everything runs on the
// caller's thread; only a launch's completion comes later, and it only logs.

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "fileprovider/ErrorTranslation.h"
#include "fileprovider/ExtensionLog.h"
#include "fileprovider/FileProviderExtension.h"
#include "fileprovider/FinderActions.h"
#include "kit/client/CanvasDeepLink.h"
#include "kit/client/KitInfo.h"
#include "kit/transfer/TransferStagedSignal.h"
#include "platform/container/Container.h"
#include "platform/crypto/Crypto.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/fileprovider/CocoaError.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"

namespace orvane::extension {
namespace {

namespace fp = fileprovider;


// The root, the trash and the working set are never items of a selection.
std::vector<fp::ItemIdentifier> withoutContainers(const std::vector<fp::ItemIdentifier>& itemIds) {
  std::vector<fp::ItemIdentifier> kept;
  std::copy_if(itemIds.begin(), itemIds.end(), std::back_inserter(kept), [](const fp::ItemIdentifier& id) {
    return id != fp::rootContainer && id != fp::trashContainer && id != fp::workingSet;
  });
  return kept;
}

// The application-group suite, or none when the container cannot be resolved.
std::optional<defaults::UserDefaults> groupSuite() {
  try {
    if (auto container = container::groupContainerPath(OrvaneIdentifiers::appGroup)) {
      return defaults::UserDefaults::suite(*container);
    }
  } catch (const container::ContainerError&) {
  }
  return std::nullopt;
}

bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

fp::ProgressPtr FileProviderExtension::performAction(const fp::ActionIdentifier& actionIdentifier,
                                                     const std::vector<fp::ItemIdentifier>& itemIdentifiers,
                                                     fp::ErrorCompletion completion) {
  auto progress = progress::Progress::make(1);
  if (actionIdentifier == sendTransferActionIdentifier) {
    sendTransferAction(itemIdentifiers, completion);
  } else if (actionIdentifier == openInActionIdentifier) {
    openInWebAction(itemIdentifiers, completion);
  } else {
    completion(fileProviderFailure(fp::FileProviderError::Kind::noSuchItem));
  }
  progress->setCompletedUnitCount(1);
  return progress;
}

void FileProviderExtension::sendTransferAction(const std::vector<fp::ItemIdentifier>& itemIds,
                                               const fp::ErrorCompletion& completion) const {
  if (!mirror_.database) {
    completion(missingDatabaseError());
    return;
  }
  bool staged = false;
  try {
    staged = stageSendTransfer(itemIds);
  } catch (...) {
    auto error = std::current_exception();
    extensionLog().error("orvane fileprovider: send-transfer action failed: " + fp::errorDescription(error));
    completion(error);
    return;
  }
  if (!staged) {
    completion(fileProviderFailure(fp::FileProviderError::Kind::noSuchItem));
    return;
  }
  // Finder has its answer before the application is woken.
  completion(nullptr);
  notifyTransferStaged();
}

bool FileProviderExtension::stageSendTransfer(const std::vector<fp::ItemIdentifier>& itemIds) const {
  const SyncDatabase& db = *mirror_.database;
  std::vector<ResolvedItem> resolved;
  for (const auto& id : withoutContainers(itemIds)) {
    auto row = db.item(id);
    if (!row || row->trashedAt) continue;
    auto kind = TransferDraftItemMapping::finderTransferKind(*row);
    if (!kind) continue;
    std::string name = row->entity == "file" ? row->finderName : row->name;
    resolved.push_back({*kind, row->id, std::move(name), row->size});
  }
  if (resolved.empty()) return false;

  std::vector<TransferDraftItem> items;
  items.reserve(resolved.size());
  for (auto& item : resolved) {
    items.emplace_back(crypto::randomUUID(), "", item.kind, std::nullopt, std::nullopt, item.orvaneId,
                       std::move(item.name), item.size, DraftItemState::pending, std::nullopt, std::nullopt);
  }
  db.stageFinderActionDraft(domain_, resolveTransferTarget(), items);
  return true;
}

std::optional<TransferTarget> FileProviderExtension::resolveTransferTarget() const {
  if (auto chosen = TransferTargetStore(groupSuite()).resolvedDefault(std::nullopt)) return chosen;
  try {
    if (auto display = mirror_.database->domainDisplay(domain_)) {
      return TransferTarget{domain_, display->username, display->name};
    }
  } catch (...) {
    // A failed read is no reason to refuse the staging: the draft goes without a target.
  }
  return std::nullopt;
}

void FileProviderExtension::notifyTransferStaged() const {
  const auto& services = process_->services();
  // Posted every time, before the URL, whether or not the application runs.
  if (services.postSignal) services.postSignal(TransferStagedSignal::notificationName());
  bool opened = false;
  if (services.openURL) {
    if (auto url = url::URL::parse(transferStagedURL)) opened = services.openURL(*url);
  }
  extensionLog().notice(std::string("orvane fileprovider: transfer-staged scheme wake open() -> ") + flag(opened));
  if (!opened) wakeContainingApp();
}

void FileProviderExtension::wakeContainingApp() const {
  const auto& services = process_->services();
  const std::filesystem::path application = services.executablePath.parent_path() / "orvane";
  // A relative path would be looked up in whatever folder the process runs in.
  if (!application.is_absolute() || !isExecutableFile(application)) {
    extensionLog().error(
        "orvane fileprovider: containing-app wake fallback skipped \xE2\x80\x94 unexpected layout at " +
        application.string());
    return;
  }
  // The completion may come on any thread, after this instance is gone: it only logs.
  auto launched = [](std::exception_ptr error) {
    if (!error) {
      extensionLog().notice("orvane fileprovider: openApplication(at:) wake fallback launched the app");
    } else {
      extensionLog().error("orvane fileprovider: openApplication(at:) wake fallback failed: " +
                           fp::errorDescription(error));
    }
  };
  if (!services.openApplication) {
    launched(std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::function_not_supported),
                                                       "no application launcher")));
    return;
  }
  services.openApplication(application, launched);
}

void FileProviderExtension::openInWebAction(const std::vector<fp::ItemIdentifier>& itemIds,
                                            const fp::ErrorCompletion& completion) const {
  if (!mirror_.database) {
    completion(missingDatabaseError());
    return;
  }
  std::optional<url::URL> link;
  try {
    link = webURLForSelection(itemIds);
  } catch (...) {
    auto error = std::current_exception();
    extensionLog().error("orvane fileprovider: open-in-orvane action failed: " + fp::errorDescription(error));
    completion(error);
    return;
  }
  if (!link) {
    completion(fileProviderFailure(fp::FileProviderError::Kind::noSuchItem));
    return;
  }
  const auto& openURL = process_->services().openURL;
  const bool opened = openURL && openURL(*link);
  extensionLog().notice("orvane fileprovider: open-in-orvane open(" + link->string() + ") -> " + flag(opened));
  // Finder shows an error when no page opened, rather than nothing at all.
  completion(opened ? nullptr : std::make_exception_ptr(fp::CocoaError(fp::CocoaError::Kind::fileReadUnknown)));
}

std::optional<url::URL> FileProviderExtension::webURLForSelection(
    const std::vector<fp::ItemIdentifier>& itemIds) const {
  const auto ids = withoutContainers(itemIds);
  if (ids.empty()) return std::nullopt;
  const SyncDatabase& db = *mirror_.database;
  const auto username = db.domainUsername(domain_);
  if (!username) return std::nullopt;
  const url::URL& web = *process_->webBaseURL();

  for (const auto& id : ids) {
    auto row = db.item(id);
    if (!row || row->trashedAt) continue;
    std::optional<url::URL> link;
    if (row->entity == "file" || row->entity == "folder") {
      auto workspace = db.workspaceAncestorId(row->id);
      if (!workspace) continue;
      link = row->entity == "file" ? CanvasDeepLink::memberURL(web, *username, *workspace, row->id)
                                   : CanvasDeepLink::folderURL(web, *username, *workspace, row->id);
    } else if (row->entity == "workspace") {
      link = CanvasDeepLink::workspaceURL(web, *username, row->id);
    }
    if (link) return link;
  }
  return std::nullopt;
}

}  // namespace orvane::extension
