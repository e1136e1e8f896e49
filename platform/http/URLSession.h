#pragma once

// The URL session of a process: HTTP requests over libcurl. One curl share object holds the DNS
// cache and the TLS sessions of every request; open connections are kept for reuse in a pool of
// curl multi handles, one per concurrent request (libcurl does not support one connection cache
// shared between threads). Blocking and thread-safe; cancellation through a stop token.
//
// - the time-out is an inactivity limit: a request fails when less than a byte a second moves for
//   that long (libcurl samples once a second over a window of a few seconds, so the limit holds
//   to about a second when nothing at all arrives, a few seconds more after a stall mid-body);
// - nothing is cached; a DELETE carries its body; no "Expect: 100-continue"; a body without a
//   Content-Type header is sent without one; POST, PUT and PATCH without a body send
//   "Content-Length: 0"; a caller's Content-Length header is ignored (libcurl computes it);
// - answers are asked for (unless the request names its own Accept-Encoding) and arrive decoded
//   in gzip, deflate, br or zstd; a compressed stream that ends early or is corrupt fails
//   (cannotDecodeContentData); a decoded body over the request's limit fails
//   (dataLengthExceedsMaximum) without holding more than the limit;
// - an answer that is not HTTP, an oversized header and two different Content-Length values
//   fail with badServerResponse;
// - a download streams the final answer's decoded body into a new file as it arrives, never
//   holding it in memory; a redirect's own body is skipped;
// - redirects (at most 16, http and https only) are followed by HTTP's method rules: after a
//   303, and after a 301 or 302 to a POST, the request goes on as GET without its body (a HEAD
//   stays HEAD); every other redirect keeps the method and the body, so a DELETE or PATCH never
//   reaches a new address without its body. Authorization and Cookie headers never go to another
//   host, port or scheme than the request's own;
// - a body from a file is rewound when libcurl must send it again on a fresh connection;
// - a request never receives another request's answer: a kept connection holding bytes that no
//   request asked for is closed, never reused;
// - transport failures are URLError with the platform's codes; a URLError never holds the query;
// - nothing is ever logged.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/URLError.h"
#include "platform/url/URL.h"

namespace orvane::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Header names compare without regard to case; the first value under the name.
std::optional<std::string> findHeader(const HeaderList& headers, std::string_view name);
// Replaces every value under name (any case) with one entry.
void setHeader(HeaderList& headers, std::string_view name, std::string value);

struct Request {
  std::string method = "GET";
  url::URL url;
  HeaderList headers;
  std::optional<std::string> body;
  // Streams the body from this file instead, never holding it in memory (takes the place of body):
  // the bytes from bodyFileOffset on, bodyFileLength of them (to the end when absent).
  std::optional<std::filesystem::path> bodyFile;
  std::int64_t bodyFileOffset = 0;
  std::optional<std::int64_t> bodyFileLength;
  // Called on the sending thread as body bytes go out: (bytes sent, bytes to send).
  std::function<void(std::int64_t, std::int64_t)> onSendProgress;
  // Called on the sending thread with each decoded piece of the final answer's body, in order, as
  // it arrives (so a download can be hashed without reading its file again). Must not throw.
  std::function<void(std::span<const std::byte>)> onBodyChunk;
  std::chrono::milliseconds timeoutInterval{60'000};
  // The most decoded body bytes the answer may have. Unset: kDefaultMaxBodySize for an answer
  // held in memory, kDefaultMaxDownloadSize for a download, which goes to disk.
  std::optional<std::int64_t> maxBodySize;

  // Enough for any API answer.
  static constexpr std::int64_t kDefaultMaxBodySize = std::int64_t{32} << 20;
  // More than any file the service stores.
  static constexpr std::int64_t kDefaultMaxDownloadSize = std::int64_t{1} << 40;

  explicit Request(url::URL u) : url(std::move(u)) {}
  void setHeader(std::string_view name, std::string value) { http::setHeader(headers, name, std::move(value)); }
  std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

struct Response {
  int statusCode = 0;
  std::optional<url::URL> url;  // the final URL, after redirects
  HeaderList headers;
  std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

struct Result {
  std::string body;
  Response response;
};

// A download's answer and the file holding its body. The file belongs to the caller, whatever
// the status: move it elsewhere (it sits on the directory's file system) or remove it.
struct DownloadResult {
  Response response;
  std::filesystem::path file;
};

class URLSession {
 public:
  URLSession();
  ~URLSession();
  URLSession(const URLSession&) = delete;
  URLSession& operator=(const URLSession&) = delete;

  // The process's shared session.
  static std::shared_ptr<URLSession> shared();

  // Sends the request once and waits for the whole answer. Throws URLError on a transport
  // failure, with code `cancelled` when stop is requested.
  Result send(const Request& request, std::stop_token stop = {});

  // Sends the request as send() does and streams the answer's body into a new file (mode 0600)
  // created in directory, which must exist. A failed transfer removes its file and throws
  // URLError as send() does; a file that cannot be created or written fails with
  // cannotCreateFile or cannotWriteToFile.
  DownloadResult download(const Request& request, const std::filesystem::path& directory,
                          std::stop_token stop = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::http
