#pragma once

// Names of the folders the host makes for the user: a domain's mount folder under the mounts root
// and a removed domain's recovery folder. A folder name is at most 255 bytes (the file system's
// limit) and never splits a user-perceived character. Pure rules, except that chooseMountFolder
// looks at the disk. Any thread.

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace orvane::fileprovider::host {

inline constexpr std::size_t maxFolderNameBytes = 255;

// The text made fit for one folder name: "/" and NUL become "_", leading dots and spaces and
// trailing spaces go, and what is left is cut to 255 bytes. Empty when nothing is left.
std::string folderName(std::string_view text);

// The first of base, "base (2)", "base (3)" ... that taken() refuses; the base is cut so that the
// name with its suffix still fits 255 bytes.
std::string firstFreeName(const std::string& base, const std::function<bool(const std::string&)>& taken);

// The folder under mountsRoot for a domain: folderName(displayName), or folderName(id) when that
// is empty, numbered when taken. A path in `reserved` (other domains' folders) is taken, and so is
// anything on disk but an empty folder: a domain never mounts over the user's files. The domain's
// current folder (a rename; it is mounted, so not empty) is free for it. Throws DomainControlError
// invalidDomain when neither name gives a folder name.
std::filesystem::path chooseMountFolder(const std::filesystem::path& mountsRoot, std::string_view displayName,
                                        std::string_view id, const std::set<std::filesystem::path>& reserved,
                                        const std::filesystem::path& current = {});

}  // namespace orvane::fileprovider::host
