/*
 * Turns display text into a folder name and finds a free numbered variant of it. chooseMountFolder
 * joins the two: it tries the display name, then the id, and counts a candidate as taken when
 * another domain reserves it or the disk holds anything there but an empty folder.
 */
#include "platform/fileprovider/host/FolderNaming.h"

#include <system_error>

#include "platform/fileprovider/host/DomainControlError.h"
#include "platform/text/UnicodeText.h"

namespace orvane::fileprovider::host {
namespace {

void trimTrailingSpaces(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// A folder that cannot be looked at (a dead mount, no permission) counts as taken.
bool occupiedOnDisk(const std::filesystem::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a symlink, even one to an empty folder, is not a
  // directory here and counts as taken.
  auto status = std::filesystem::symlink_status(path, error);
  // Only a path that does not exist counts as free; any other error in looking at it counts as
  // taken.
  if (error) return error != std::errc::no_such_file_or_directory;
  if (!std::filesystem::exists(status)) return false;
  if (!std::filesystem::is_directory(status)) return true;
  std::filesystem::directory_iterator entries(path, error);
  // An error in opening the folder also counts as taken.
  return error || entries != std::filesystem::directory_iterator();
}

}  // namespace

std::string folderName(std::string_view text) {
  std::string name(text);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  // For example, "  ..a/b  " became "  ..a_b  " above, becomes "a_b  " here and "a_b" after the
  // trim; a text of only dots and spaces leaves an empty name.
  const auto start = name.find_first_not_of(". ");
  name.erase(0, start == std::string::npos ? name.size() : start);
  trimTrailingSpaces(name);
  name = text::prefixFittingBytes(name, maxFolderNameBytes);
  // The byte cut can end on a space, so trailing spaces are trimmed again.
  trimTrailingSpaces(name);
  return name;
}

std::string firstFreeName(const std::string& base, const std::function<bool(const std::string&)>& taken) {
  if (!taken(base)) return base;
  for (int n = 2;; ++n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    // For n = 2 the suffix " (2)" is 4 bytes, so the stem keeps at most 251 bytes; the loop ends
    // only when taken() refuses a candidate.
    std::string stem = text::prefixFittingBytes(base, maxFolderNameBytes - suffix.size());
    trimTrailingSpaces(stem);
    std::string candidate = stem + suffix;
    if (!taken(candidate)) return candidate;
  }
}

std::filesystem::path chooseMountFolder(const std::filesystem::path& mountsRoot, std::string_view displayName,
                                        std::string_view id, const std::set<std::filesystem::path>& reserved,
                                        const std::filesystem::path& current) {
  std::string base = folderName(displayName);
  if (base.empty()) base = folderName(id);
  if (base.empty()) {
    throw DomainControlError(DomainControlError::Kind::invalidDomain,
                             "domain \"" + std::string(id) + "\" has no name usable for a folder");
  }
  auto name = firstFreeName(base, [&](const std::string& candidate) {
    const auto path = mountsRoot / candidate;
    // The domain's own current folder is never taken, so a rename that keeps the same name gets
    // the same folder back.
    if (!current.empty() && path == current) return false;
    return reserved.contains(path) || occupiedOnDisk(path);
  });
  return mountsRoot / name;
}

}  // namespace orvane::fileprovider::host
