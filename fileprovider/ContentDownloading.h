#pragma once

// How the extension downloads an item's bytes from the address the service hands out: a plain GET
// straight to a file, with no bearer token or other header. The answer's status (-1 when the
// answer was not HTTP) and the file holding its body, which the caller then owns. Throws the
// transport's error (a URLError; cancelled when stop is requested). Called from any thread.

#include <filesystem>
#include <functional>
#include <stop_token>

#include "platform/url/URL.h"

namespace orvane::extension {

struct DownloadedContent {
  int statusCode = -1;
  std::filesystem::path file;
};

using ContentDownloading = std::function<DownloadedContent(const url::URL& address, std::stop_token stop)>;

}  // namespace orvane::extension
