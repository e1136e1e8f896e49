#pragma once

// Reading a mount the way a user's tools do: a file's bytes and a folder's names.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace orvane::test {

inline std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Empty when the folder cannot be listed (a mount not there yet, or gone).
inline std::set<std::string> names(const std::filesystem::path& folder) {
  std::set<std::string> out;
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator(folder, unreadable)) {
    out.insert(entry.path().filename());
  }
  return out;
}

}  // namespace orvane::test
