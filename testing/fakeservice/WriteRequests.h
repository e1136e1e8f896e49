/*
 * Plain structs, one for each request body that changes content: uploads (single and multipart),
 * file versions, folders, renames and selections. Each one ties its members to key strings in a
 * static constexpr fields() tuple of field(key, member pointer) entries, so code that walks the
 * tuple needs nothing written for each type. Every struct lists each of its members exactly once,
 * in declaration order. The keys match the member names in every struct except UploadedPart.
 * Integer sizes and part numbers default to 0.
 */
#pragma once

// The bodies of the requests that change content: uploads, versions, folders and selections.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/record/Fields.h"

namespace orvane::testing::requests {

using record::field;

// Asks for somewhere to upload a new file of this name and byte size; workspaceId and folderId are
// optional, so a request naming neither place still fits the type.
struct UploadURL {
  std::string name;
  std::int64_t size = 0;
  std::optional<std::string> workspaceId;
  std::optional<std::string> folderId;
  static constexpr auto fields() {
    return std::make_tuple(field("name", &UploadURL::name), field("size", &UploadURL::size),
                           field("workspaceId", &UploadURL::workspaceId), field("folderId", &UploadURL::folderId));
  }
};

// Describes a finished single upload: the file's id, name, size and the storage key it went to,
// with the same optional workspace and folder as UploadURL.
struct RegularFile {
  std::string fileId;
  std::string name;
  std::int64_t size = 0;
  std::string key;
  std::optional<std::string> workspaceId;
  std::optional<std::string> folderId;
  static constexpr auto fields() {
    return std::make_tuple(field("fileId", &RegularFile::fileId), field("name", &RegularFile::name),
                           field("size", &RegularFile::size), field("key", &RegularFile::key),
                           field("workspaceId", &RegularFile::workspaceId),
                           field("folderId", &RegularFile::folderId));
  }
};

// Opens a multipart upload from only a name and total size; among the multipart bodies, only
// CompleteMultipart carries a workspace or folder.
struct InitiateMultipart {
  std::string name;
  std::int64_t size = 0;
  static constexpr auto fields() {
    return std::make_tuple(field("name", &InitiateMultipart::name), field("size", &InitiateMultipart::size));
  }
};

// Names an open multipart upload by its uploadId and key pair and lists the parts wanted. An empty
// partNumbers is still a valid value of the type.
struct PartURLs {
  std::string uploadId;
  std::string key;
  std::vector<std::int64_t> partNumbers;
  static constexpr auto fields() {
    return std::make_tuple(field("uploadId", &PartURLs::uploadId), field("key", &PartURLs::key),
                           field("partNumbers", &PartURLs::partNumbers));
  }
};

// One part that has been sent. Its keys are the capitalised ETag and PartNumber, the only keys in
// this header that differ from their member names, so renaming a member here leaves the key
// unchanged.
struct UploadedPart {
  std::string eTag;
  std::int64_t partNumber = 0;
  static constexpr auto fields() {
    return std::make_tuple(field("ETag", &UploadedPart::eTag), field("PartNumber", &UploadedPart::partNumber));
  }
};

// Closes a multipart upload: uploadId and key name it, parts lists each UploadedPart, and the
// remaining members describe the file as RegularFile does.
struct CompleteMultipart {
  std::string fileId;
  std::string uploadId;
  std::string key;
  std::string name;
  std::int64_t size = 0;
  std::vector<UploadedPart> parts;
  std::optional<std::string> workspaceId;
  std::optional<std::string> folderId;
  static constexpr auto fields() {
    using C = CompleteMultipart;
    return std::make_tuple(field("fileId", &C::fileId), field("uploadId", &C::uploadId), field("key", &C::key),
                           field("name", &C::name), field("size", &C::size), field("parts", &C::parts),
                           field("workspaceId", &C::workspaceId), field("folderId", &C::folderId));
  }
};

// Drops a multipart upload, named by the same uploadId and key pair that PartURLs and
// CompleteMultipart use.
struct AbortMultipart {
  std::string uploadId;
  std::string key;
  static constexpr auto fields() {
    return std::make_tuple(field("uploadId", &AbortMultipart::uploadId), field("key", &AbortMultipart::key));
  }
};

// Like InitiateMultipart, carries only a name and size; a version belongs to an existing file, so
// no place is given.
struct VersionUploadURL {
  std::string name;
  std::int64_t size = 0;
  static constexpr auto fields() {
    return std::make_tuple(field("name", &VersionUploadURL::name), field("size", &VersionUploadURL::size));
  }
};

// Adds a version under fileVersionId from the object stored at key, with its name and size.
struct CreateVersion {
  std::string fileVersionId;
  std::string name;
  std::int64_t size = 0;
  std::string key;
  static constexpr auto fields() {
    return std::make_tuple(field("fileVersionId", &CreateVersion::fileVersionId), field("name", &CreateVersion::name),
                           field("size", &CreateVersion::size), field("key", &CreateVersion::key));
  }
};

// A new folder's name, with an optional workspace and an optional parent folder.
struct CreateFolder {
  std::string name;
  std::optional<std::string> workspaceId;
  std::optional<std::string> folderId;
  static constexpr auto fields() {
    return std::make_tuple(field("name", &CreateFolder::name), field("workspaceId", &CreateFolder::workspaceId),
                           field("folderId", &CreateFolder::folderId));
  }
};

// One name applied to every id in fileIds.
struct RenameFiles {
  std::vector<std::string> fileIds;
  std::string name;
  static constexpr auto fields() {
    return std::make_tuple(field("fileIds", &RenameFiles::fileIds), field("name", &RenameFiles::name));
  }
};

// The folder counterpart of RenameFiles: one name for every id in folderIds.
struct RenameFolders {
  std::vector<std::string> folderIds;
  std::string name;
  static constexpr auto fields() {
    return std::make_tuple(field("folderIds", &RenameFolders::folderIds), field("name", &RenameFolders::name));
  }
};

// A set of content to act on. Both id lists are optional, so a selection can name files, folders,
// both or neither, and an absent list is distinct from an empty one.
struct ContentSelection {
  std::optional<std::vector<std::string>> fileIds;
  std::optional<std::vector<std::string>> folderIds;
  std::optional<std::string> workspaceId;  // destination of a move
  std::optional<std::string> folderId;     // destination of a move
  static constexpr auto fields() {
    using S = ContentSelection;
    return std::make_tuple(field("fileIds", &S::fileIds), field("folderIds", &S::folderIds),
                           field("workspaceId", &S::workspaceId), field("folderId", &S::folderId));
  }
};

}  // namespace orvane::testing::requests
