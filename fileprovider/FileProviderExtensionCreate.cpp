// Creating items: a new file or folder goes to the service through one write-back service for the
// call; with mayAlreadyExist nothing is created, a live child of the parent with the same name is
// the answer. The creation's resume row goes only after the success reply, so a failed attempt
// leaves it for the next one with the same template id.

#include <functional>

#include "fileprovider/ErrorTranslation.h"
#include "fileprovider/ExtensionLog.h"
#include "fileprovider/FileProviderExtension.h"
#include "fileprovider/OrvaneItem.h"
#include "kit/sync/FinderNaming.h"
#include "kit/sync/SyncIgnoreRules.h"
#include "platform/concurrency/LaunchTask.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"

namespace orvane::extension {

namespace fp = fileprovider;

struct FileProviderExtension::CreateCall {
  fp::ProgressPtr progress;
  fp::ItemPtr itemTemplate;
  fp::ChangeItemCompletion completion;

  void reply(fp::ItemPtr item, std::exception_ptr error) const {
    completion(std::move(item), fp::ItemFields{}, false, std::move(error));
  }
  void finish() const { progress->setCompletedUnitCount(totalUnits); }

  static constexpr std::int64_t totalUnits = 100;
};

namespace {

// Never synchronised: ignored names, links and aliases, whatever else the template says.
bool isExcludedTemplate(const fp::Item& itemTemplate) {
  if (SyncIgnoreRules::isExcluded(itemTemplate.filename())) return true;
  const auto type = itemTemplate.contentType();
  return type && (*type == fp::ContentType::symbolicLink() || *type == fp::ContentType::aliasFile());
}

bool isFolderTemplate(const fp::Item& itemTemplate) {
  const auto type = itemTemplate.contentType();
  return type && *type == fp::ContentType::folder();
}

// The service name of a folder typed in the file manager: no extension to strip, only the
// look-alike characters to turn back.
std::string folderName(const fp::Item& itemTemplate) {
  return FinderNaming::remoteName(itemTemplate.filename(), std::nullopt, std::nullopt);
}

}  // namespace

fp::ProgressPtr FileProviderExtension::createItem(fp::ItemPtr itemTemplate, fp::ItemFields,
                                                  std::optional<std::filesystem::path> contents,
                                                  fp::CreateItemOptions options,
                                                  fp::ChangeItemCompletion completion) {
  CreateCall call{progress::Progress::make(CreateCall::totalUnits), std::move(itemTemplate), std::move(completion)};
  // Decided before the database: a placeholder or link copied into the domain is refused even
  // by an instance without one.
  if (isExcludedTemplate(*call.itemTemplate)) {
    call.reply(nullptr, fileProviderFailure(fp::FileProviderError::Kind::excludedFromSync));
    call.finish();
    return call.progress;
  }
  if (!mirror_.database) {
    call.reply(nullptr, missingDatabaseError());
    call.finish();
    return call.progress;
  }
  const bool mayAlreadyExist = options.contains(fp::createItemOption::mayAlreadyExist);
  const bool folder = isFolderTemplate(*call.itemTemplate);
  if (!folder && !mayAlreadyExist && !contents) {
    call.reply(nullptr, fileProviderFailure(fp::FileProviderError::Kind::cannotSynchronize));
    call.finish();
    return call.progress;
  }

  auto progress = call.progress;
  // The task keeps the instance alive past invalidate() and release, until it has answered.
  launchTask([self = std::static_pointer_cast<const FileProviderExtension>(shared_from_this()),
              call = std::move(call), contents = std::move(contents), mayAlreadyExist, folder] {
    if (folder && mayAlreadyExist) {
      self->reconcileExistingFolder(call);
    } else if (folder) {
      self->createFolderTask(call);
    } else if (mayAlreadyExist) {
      self->reconcileExistingFile(call);
    } else {
      self->createFileTask(call, *contents);
    }
  });
  return progress;
}

namespace {

// The row of the template's parent; the root and the trash have none.
SyncItem parentRow(const SyncDatabase& db, const fp::Item& itemTemplate) {
  auto parent = db.item(itemTemplate.parentItemIdentifier());
  if (!parent) throw fp::FileProviderError::noSuchItem();
  return std::move(*parent);
}

}  // namespace

void FileProviderExtension::createFileTask(const CreateCall& call, const std::filesystem::path& contents) const {
  const fp::ItemIdentifier templateId = call.itemTemplate->itemIdentifier();
  std::optional<SyncItem> created;
  try {
    const SyncItem parent = parentRow(*mirror_.database, *call.itemTemplate);
    // The name as typed: the write-back turns look-alike characters back itself.
    created = makeWriteBackService().createFile(templateId, call.itemTemplate->filename(), contents, parent,
                                                domain_, call.progress.get(), WriteBackService::multipartThreshold,
                                                WriteBackService::partSize);
  } catch (...) {
    call.reply(nullptr, fileProviderError(std::current_exception()));
    call.finish();
    return;
  }
  answerCreated(call, std::move(*created), "upload");
}

void FileProviderExtension::answerCreated(const CreateCall& call, SyncItem created, const char* step) const {
  const fp::ItemIdentifier templateId = call.itemTemplate->itemIdentifier();
  std::string name = created.finderName;
  call.reply(std::make_shared<const OrvaneItem>(std::move(created), std::move(name), process_->webBaseURL()), nullptr);
  // Only after the reply: a creation that fails before it keeps its resume row for the retry.
  try {
    mirror_.database->clearOpResume(templateId);
  } catch (...) {
    extensionLog().error("orvane fileprovider: clearOpResume(" + templateId + ") failed after " + step + ": " +
                         fp::errorDescription(std::current_exception()));
  }
  call.finish();
}

void FileProviderExtension::createFolderTask(const CreateCall& call) const {
  const fp::ItemIdentifier templateId = call.itemTemplate->itemIdentifier();
  std::optional<SyncItem> created;
  try {
    const SyncItem parent = parentRow(*mirror_.database, *call.itemTemplate);
    created = makeWriteBackService().createFolder(templateId, folderName(*call.itemTemplate), parent, domain_);
  } catch (...) {
    call.reply(nullptr, fileProviderError(std::current_exception()));
    call.finish();
    return;
  }
  answerCreated(call, std::move(*created), "a successful create");
}

namespace {

// The first live child of the template's parent that matches, as an item; null when none does.
// Reads the mirror only.
fp::ItemPtr existingChild(const SyncDatabase& db, const fp::Item& itemTemplate, const std::string& domain,
                          const std::shared_ptr<const url::URL>& webBaseURL,
                          const std::function<bool(const SyncItem&)>& matches) {
  for (auto& child : db.children(itemTemplate.parentItemIdentifier(), domain)) {
    if (child.trashedAt || !matches(child)) continue;
    std::string name = child.finderName;
    return std::make_shared<const OrvaneItem>(std::move(child), std::move(name), webBaseURL);
  }
  return nullptr;
}

}  // namespace

void FileProviderExtension::reconcileExistingFile(const CreateCall& call) const {
  const std::string expected = FinderNaming::desanitize(call.itemTemplate->filename());
  fp::ItemPtr found;
  std::exception_ptr error;
  try {
    found = existingChild(*mirror_.database, *call.itemTemplate, domain_, process_->webBaseURL(),
                          [&](const SyncItem& child) { return child.entity == "file" && child.finderName == expected; });
  } catch (...) {
    error = fileProviderError(std::current_exception());
  }
  call.reply(std::move(found), std::move(error));
  call.finish();
}

void FileProviderExtension::reconcileExistingFolder(const CreateCall& call) const {
  const std::string expected = folderName(*call.itemTemplate);
  fp::ItemPtr found;
  std::exception_ptr error;
  try {
    found = existingChild(*mirror_.database, *call.itemTemplate, domain_, process_->webBaseURL(),
                          [&](const SyncItem& child) { return child.entity == "folder" && child.name == expected; });
  } catch (...) {
    error = fileProviderError(std::current_exception());
  }
  call.reply(std::move(found), std::move(error));
  call.finish();
}

}  // namespace orvane::extension
