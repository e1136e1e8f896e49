#pragma once

// What the service's download addresses serve, and the switches a test turns for file record
// lookups and downloads.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace orvane::testing {

// A version's bytes as a test gives them: in memory, or a file on disk read at each download.
struct DownloadContent {
  std::optional<std::string> bytes;
  std::optional<std::filesystem::path> file;
};

// What every download address answers instead of its bytes while the switch is on.
struct DownloadAnswer {
  int status = 200;
  std::string body;
};

struct DownloadState {
  std::map<std::pair<std::string, std::string>, DownloadContent> content;  // by file id, version id
  std::map<std::string, std::string> thumbnails;                           // image bytes by file id
  std::optional<DownloadAnswer> answer;
  bool giveDownloadUrl = true;  // hydration records carry "download_url"
  bool giveUrl = true;          // and "url"
  bool recordWithoutData = false;
  bool withholdThumbnailUrl = false;   // thumbnail lookups carry no "thumbnail_url", as while one is made
  bool thumbnailImageMissing = false;  // thumbnail addresses answer 404 though records still carry them
  std::chrono::seconds urlLifetime{3600};
};

}  // namespace orvane::testing
