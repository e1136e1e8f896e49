#pragma once

// How the extension downloads an item's bytes from the address the service hands out: a plain GET
// straight to a file, with no bearer token or other header. The answer's status and the file
// holding its body, which the caller then owns; -1 and no file when the answer was not HTTP. Throws the
// transport's error (a URLError; cancelled when stop is requested). Called from any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/http/URLSession.h"
#include "platform/url/URL.h"

namespace orvane::extension {

struct DownloadedContent {
  int statusCode = -1;
  std::filesystem::path file;
  // The body's SHA-256 as 64 lower-case hex digits (what ContentHasher::sha256 gives for the
  // file), taken as the bytes arrived; absent when the downloader did not take it.
  std::optional<std::string> sha256;
};

using ContentDownloading = std::function<DownloadedContent(const url::URL& address, std::stop_token stop)>;

// Downloads with the session into the application-group container's temporary folder, on the
// container's file system, so the system takes the file by a rename. Hashes the body as it
// arrives, so a large file is not read back for its digest.
ContentDownloading sessionDownload(std::shared_ptr<http::URLSession> session);

}  // namespace orvane::extension
