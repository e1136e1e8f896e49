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
// - responses in any encoding libcurl can decode (gzip, deflate, br, zstd) arrive decoded;
// - redirects (at most 16, http and https only) are followed, but never carry the
//   Authorization header to another host, port or scheme;
// - transport failures are URLError with the platform's codes; a URLError never holds the query;
// - nothing is ever logged.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/url/URL.h"

namespace orvane::http {

class URLError : public std::exception {
 public:
  // The platform's URL error codes.
  enum Code : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    dnsLookupFailed = -1006,
    httpTooManyRedirects = -1007,
    resourceUnavailable = -1008,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    cannotDecodeContentData = -1016,
    fileDoesNotExist = -1100,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
    cannotOpenFile = -3000,
  };

  URLError(int code, std::string detail);
  const char* what() const noexcept override { return message_.c_str(); }

  int code;
  std::string detail;

 private:
  std::string message_;
};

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
  std::chrono::milliseconds timeoutInterval{60'000};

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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::http
