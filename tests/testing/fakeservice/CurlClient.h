#pragma once

// A bare libcurl client, so these tests depend on nothing of the project's own HTTP code.

#include <curl/curl.h>

#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
};

struct HttpReply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// One easy handle, so consecutive requests may reuse its connection as a real client would.
class CurlSession {
 public:
  CurlSession();
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  HttpReply perform(const HttpRequest& request);

 private:
  CURL* handle_;
};

// On a fresh handle.
HttpReply perform(const HttpRequest& request);

}  // namespace orvane::testing
