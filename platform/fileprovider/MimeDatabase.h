#pragma once

// The shared MIME database (freedesktop.org shared-mime-info), read from the "globs2" files of
// its "mime" folders: which MIME type a file-name extension stands for. Only literal "*.ext"
// patterns are used; of several, the highest weight wins, then the earlier folder, then the
// earlier line. Patterns match without regard to ASCII case unless marked case-sensitive.
//
// Immutable after loading; safe to share between threads.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvane::fileprovider {

class MimeDatabase {
 public:
  // Reads <folder>/globs2 of each folder, the first folder taking precedence at equal weight.
  // Missing or unreadable files are skipped, so the database may be empty.
  static std::shared_ptr<const MimeDatabase> load(const std::vector<std::filesystem::path>& mimeFolders);

  // The system's database, loaded once per process from $XDG_DATA_HOME/mime and each
  // $XDG_DATA_DIRS entry's mime folder (default /usr/local/share:/usr/share).
  static std::shared_ptr<const MimeDatabase> system();

  // The MIME type of files with this extension (without the dot), or none.
  std::optional<std::string> typeForExtension(std::string_view extension) const;
  bool knowsType(std::string_view mimeType) const;

 private:
  struct Glob {
    int weight;
    std::string mimeType;
  };
  void addLine(std::string_view line);

  // extension (lower-cased unless case-sensitive) -> best entry
  std::unordered_map<std::string, Glob> caseless_;
  std::unordered_map<std::string, Glob> caseSensitive_;
  std::unordered_set<std::string> types_;
};

}  // namespace orvane::fileprovider
