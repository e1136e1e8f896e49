#pragma once

// The type of an item's contents. A type is an identifier plus the base kind it conforms to:
// folder, data (ordinary file contents), symbolic link or alias file. Types compare by
// identifier. Types derived from a file-name extension come from the shared MIME database and
// are named by their MIME type ("image/png"); the base types carry the MIME names of their kind
// where one exists; the types this system declares keep their reverse-domain identifiers.
//
// Values are immutable and cheap to copy; every function may run on any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::fileprovider {

class MimeDatabase;

class ContentType {
 public:
  enum class Kind { folder, data, symbolicLink, aliasFile };

  static ContentType folder();
  static ContentType data();
  static ContentType symbolicLink();
  static ContentType aliasFile();

  // The declared types of canvas documents and web links.
  static constexpr std::string_view canvasIdentifier = "app.orvane.canvas";
  static constexpr std::string_view linkIdentifier = "app.orvane.link";

  // A base type, a declared type or a MIME type the database knows; none otherwise.
  static std::optional<ContentType> withIdentifier(std::string_view identifier, const MimeDatabase& mime);
  static std::optional<ContentType> withIdentifier(std::string_view identifier);

  // The type of files named "*.<extension>" that conforms to data, from the MIME database; none
  // when the database knows no such type or its type is not file data (inode/...).
  static std::optional<ContentType> fromFilenameExtension(std::string_view extension, const MimeDatabase& mime);
  static std::optional<ContentType> fromFilenameExtension(std::string_view extension);

  const std::string& identifier() const { return identifier_; }
  Kind kind() const { return kind_; }

  // Every type conforms to itself; every data-kind type conforms to data.
  bool conforms(const ContentType& to) const;

  friend bool operator==(const ContentType& a, const ContentType& b) { return a.identifier_ == b.identifier_; }

 private:
  ContentType(std::string identifier, Kind kind) : identifier_(std::move(identifier)), kind_(kind) {}

  std::string identifier_;
  Kind kind_;
};

}  // namespace orvane::fileprovider
