/*
 * Builds MIME lookup tables from globs2 lines. load passes every line of each folder's file to
 * addLine in folder order, so earlier folders and lines reach the tables first. addLine keeps the
 * heaviest literal extension in either the case-sensitive or the caseless table. typeForExtension
 * weighs the two tables against each other, and system() caches one database built from the XDG
 * folders.
 */
#include "platform/fileprovider/MimeDatabase.h"

#include <cstdlib>
#include <fstream>

namespace orvane::fileprovider {
namespace {

// Only the bytes 'A' to 'Z' change, so the bytes of multi-byte UTF-8 sequences pass through
// unchanged.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Always yields at least one part and keeps empty ones: "a::b" gives "a", "", "b", and "" gives
// one empty part. The parts are views into s.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto end = s.find(separator, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// "*.ext" with nothing after the dot that would make it a real glob.
std::optional<std::string_view> literalExtension(std::string_view glob) {
  // A size under 3 rejects a bare "*.", while "*.tar.gz" passes as "tar.gz".
  if (glob.size() < 3 || glob.substr(0, 2) != "*.") return std::nullopt;
  auto ext = glob.substr(2);
  if (ext.find_first_of("*?[") != std::string_view::npos) return std::nullopt;
  return ext;
}

}  // namespace

std::shared_ptr<const MimeDatabase> MimeDatabase::load(const std::vector<std::filesystem::path>& mimeFolders) {
  auto db = std::make_shared<MimeDatabase>();
  for (const auto& folder : mimeFolders) {
    // A missing or unreadable file leaves the stream failed, so getline reads nothing and that
    // folder adds no entries.
    std::ifstream in(folder / "globs2");
    std::string line;
    while (std::getline(in, line)) db->addLine(line);
  }
  return db;
}

std::shared_ptr<const MimeDatabase> MimeDatabase::system() {
  // The static is initialised once, even under concurrent first calls, so later changes to the
  // environment are not seen.
  static const std::shared_ptr<const MimeDatabase> database = [] {
    std::vector<std::filesystem::path> folders;
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome) {
      folders.push_back(std::filesystem::path(dataHome) / "mime");
    } else if (const char* home = std::getenv("HOME"); home && *home) {
      folders.push_back(std::filesystem::path(home) / ".local/share/mime");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    for (auto dir : split(dirs, ':')) {
      // Empty entries, such as the middle one in "a::b", are skipped.
      if (!dir.empty()) folders.push_back(std::filesystem::path(dir) / "mime");
    }
    return load(folders);
  }();
  return database;
}

void MimeDatabase::addLine(std::string_view line) {
  if (line.empty() || line.front() == '#') return;
  auto fields = split(line, ':');
  if (fields.size() < 3) return;
  // A non-numeric weight reads as 0.
  int weight = std::atoi(std::string(fields[0]).c_str());
  std::string mimeType(fields[1]);
  auto ext = literalExtension(fields[2]);
  bool caseSensitive = false;
  if (fields.size() >= 4) {
    for (auto flag : split(fields[3], ',')) caseSensitive = caseSensitive || flag == "cs";
  }
  // Every type a line names counts as known, even when its pattern is not a literal extension and
  // adds no lookup entry.
  types_.insert(mimeType);
  if (!ext) return;
  auto& table = caseSensitive ? caseSensitive_ : caseless_;
  auto key = caseSensitive ? std::string(*ext) : asciiLower(*ext);
  // Earlier folders and lines win ties, so only a strictly heavier entry replaces one.
  auto [it, inserted] = table.try_emplace(key, Glob{weight, mimeType});
  if (!inserted && weight > it->second.weight) it->second = Glob{weight, mimeType};
}

std::optional<std::string> MimeDatabase::typeForExtension(std::string_view extension) const {
  const Glob* best = nullptr;
  if (auto it = caseSensitive_.find(std::string(extension)); it != caseSensitive_.end()) best = &it->second;
  if (auto it = caseless_.find(asciiLower(extension)); it != caseless_.end()) {
    // The caseless entry must be strictly heavier to win, so at weight 50 in both tables the
    // case-sensitive type is returned.
    if (!best || it->second.weight > best->weight) best = &it->second;
  }
  if (!best) return std::nullopt;
  return best->mimeType;
}

bool MimeDatabase::knowsType(std::string_view mimeType) const { return types_.contains(std::string(mimeType)); }

}  // namespace orvane::fileprovider
