/*
 * Builds content types from identifiers or file-name extensions, consulting a MimeDatabase; each
 * overload without one uses the shared system database. The four base types keep their own kinds,
 * and every other accepted identifier gets Kind::data, which is what conforms() relies on.
 */
#include "platform/fileprovider/ContentType.h"

#include "platform/fileprovider/MimeDatabase.h"

namespace orvane::fileprovider {

ContentType ContentType::folder() { return ContentType("inode/directory", Kind::folder); }
ContentType ContentType::data() { return ContentType("application/octet-stream", Kind::data); }
ContentType ContentType::symbolicLink() { return ContentType("inode/symlink", Kind::symbolicLink); }
ContentType ContentType::aliasFile() { return ContentType("application/x-alias-file", Kind::aliasFile); }

std::optional<ContentType> ContentType::withIdentifier(std::string_view identifier, const MimeDatabase& mime) {
  // The base types are matched first, so "inode/directory" and "inode/symlink" resolve here before
  // the inode/ rule below would reject them.
  for (auto base : {folder(), data(), symbolicLink(), aliasFile()}) {
    if (base.identifier() == identifier) return base;
  }
  // The declared identifiers are accepted without asking the database.
  if (identifier == canvasIdentifier || identifier == linkIdentifier) {
    return ContentType(std::string(identifier), Kind::data);
  }
  // Anything else under inode/ names a file-system object, not contents.
  if (identifier.starts_with("inode/") || !mime.knowsType(identifier)) return std::nullopt;
  return ContentType(std::string(identifier), Kind::data);
}

std::optional<ContentType> ContentType::withIdentifier(std::string_view identifier) {
  return withIdentifier(identifier, *MimeDatabase::system());
}

std::optional<ContentType> ContentType::fromFilenameExtension(std::string_view extension, const MimeDatabase& mime) {
  if (extension.empty()) return std::nullopt;
  auto mimeType = mime.typeForExtension(extension);
  if (!mimeType || mimeType->starts_with("inode/")) return std::nullopt;
  // The octet-stream type is returned as data() itself, keeping Kind::data. If the database maps
  // "png" to "image/png", the result is "image/png" with Kind::data.
  if (*mimeType == data().identifier()) return data();
  return ContentType(std::move(*mimeType), Kind::data);
}

std::optional<ContentType> ContentType::fromFilenameExtension(std::string_view extension) {
  return fromFilenameExtension(extension, *MimeDatabase::system());
}

bool ContentType::conforms(const ContentType& to) const {
  // "image/png" conforms to data because its kind is data, while folder, symbolicLink and
  // aliasFile conform only to themselves.
  return *this == to || (to.kind_ == Kind::data && to == data() && kind_ == Kind::data);
}

}  // namespace orvane::fileprovider
