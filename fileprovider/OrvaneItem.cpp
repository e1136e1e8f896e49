/*
 * Maps a mirrored row's fields onto the file manager's item properties. These are parent, content
 * type, size, version, capabilities and decorations. Each value is recomputed from the stored row
 * on every call. Sizes of canvas and link rows come from their generated placeholder content.
 * utf8Data gives the byte form that versions and sync anchors share.
 */
#include "fileprovider/OrvaneItem.h"

#include "fileprovider/ExtensionLog.h"
#include "kit/sync/PlaceholderContent.h"

namespace orvane::extension {
namespace {

using fileprovider::ContentType;
namespace capability = fileprovider::capability;

// A declared type; the generic data type, with a line in the log, when the system lacks it.
ContentType declaredType(std::string_view identifier) {
  // A type the system does not know yields the generic data type and a log line, not an error.
  if (auto type = ContentType::withIdentifier(identifier)) return *type;
  extensionLog().notice("orvane fileprovider: could not resolve " + std::string(identifier) +
                        " UTI \xE2\x80\x94 falling back to .data");
  return ContentType::data();
}

}  // namespace

// Converts text to bytes; sync anchors and both halves of item versions use this form.
fileprovider::Bytes utf8Data(std::string_view text) { return fileprovider::bytesOf(text); }

OrvaneItem::OrvaneItem(SyncItem syncItem, std::string finderName, std::shared_ptr<const url::URL> webBaseURL)
    : syncItem_(std::move(syncItem)), finderName_(std::move(finderName)), webBaseURL_(std::move(webBaseURL)) {}

// Trashed rows are reported under the trash whatever their parent. Workspaces, and rows without a
// parent, are reported under the root.
fileprovider::ItemIdentifier OrvaneItem::parentItemIdentifier() const {
  if (syncItem_.trashedAt) return fileprovider::ItemIdentifier(fileprovider::trashContainer);
  if (syncItem_.entity != "workspace" && syncItem_.parentId) return *syncItem_.parentId;
  return fileprovider::ItemIdentifier(fileprovider::rootContainer);
}

std::optional<ContentType> OrvaneItem::contentType() const {
  // Checked in order: folders first, then canvas and link kinds, then the filename extension, then
  // generic data for everything else.
  if (syncItem_.entity == "workspace" || syncItem_.entity == "folder") return ContentType::folder();
  if (syncItem_.fileType == PlaceholderContent::canvasFileType) return declaredType(ContentType::canvasIdentifier);
  if (syncItem_.fileType == PlaceholderContent::linkFileType) return declaredType(ContentType::linkIdentifier);
  if (syncItem_.extension) {
    if (auto type = ContentType::fromFilenameExtension(*syncItem_.extension)) return *type;
  }
  return ContentType::data();
}

std::optional<double> OrvaneItem::documentSize() const {
  // A row with placeholder content reports the placeholder's byte count; other rows report the
  // stored size, which may be absent.
  if (auto placeholder = PlaceholderContent::make(syncItem_, *webBaseURL_)) {
    return static_cast<double>(placeholder->size());
  }
  return syncItem_.size;
}

// Links version on their external URL, other rows on their active version id, with "meta" when
// that is absent. The metadata half is the remote update time, so a rename alone changes only that
// half.
fileprovider::ItemVersion OrvaneItem::itemVersion() const {
  const auto& content = syncItem_.fileType == PlaceholderContent::linkFileType ? syncItem_.externalUrl
                                                                                : syncItem_.activeVersionId;
  return {utf8Data(content ? *content : "meta"), utf8Data(syncItem_.remoteUpdatedAt)};
}

fileprovider::ItemCapabilities OrvaneItem::capabilities() const {
  // Workspaces can be listed and added to, but not read, renamed, moved or removed.
  if (syncItem_.entity == "workspace") return capability::allowsContentEnumerating | capability::allowsAddingSubItems;
  const auto everything = capability::allowsReading | capability::allowsWriting | capability::allowsReparenting |
                          capability::allowsRenaming | capability::allowsTrashing | capability::allowsDeleting;
  // Folders, rows with no file type and "regular" files get every capability; any other file type
  // loses writing.
  if (syncItem_.entity == "folder" || !syncItem_.fileType || *syncItem_.fileType == "regular") return everything;
  // Canvas documents, links and other service-only kinds: their bytes cannot be written.
  return capability::allowsReading | capability::allowsReparenting | capability::allowsRenaming |
         capability::allowsTrashing | capability::allowsDeleting;
}

std::optional<std::vector<std::string>> OrvaneItem::decorations() const {
  // Only rows with an open conflict id carry the conflict decoration.
  if (!syncItem_.conflictId) return std::nullopt;
  return std::vector<std::string>{std::string(conflictDecoration)};
}

}  // namespace orvane::extension
