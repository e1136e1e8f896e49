/*
 * Sends one HTTP request through libcurl and collects its transport code, status, headers and body
 * into an HttpReply. CurlSession owns an easy handle for its whole life. Its perform sets every
 * option again on each call and points both callbacks at the reply built for that call. The free
 * perform opens a fresh session for each request.
 */
#include "CurlClient.h"

#include <stdexcept>

namespace orvane::testing {
namespace {

// Returning the full byte count tells libcurl the chunk was taken; returning less would abort the
// transfer.
size_t appendBody(char* data, size_t size, size_t count, void* reply) {
  static_cast<HttpReply*>(reply)->body.append(data, size * count);
  return size * count;
}

// Lines without a colon, such as the status line and the blank last line, are skipped. Example:
// "Content-Type: text/plain\r\n" yields the pair ("Content-Type", "text/plain").
size_t appendHeader(char* data, size_t size, size_t count, void* reply) {
  std::string line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n") + 1);
    static_cast<HttpReply*>(reply)->headers.emplace_back(line.substr(0, colon), value);
  }
  return size * count;
}

}  // namespace

CurlSession::CurlSession() : handle_(curl_easy_init()) {
  if (handle_ == nullptr) throw std::runtime_error("curl_easy_init failed");
}

CurlSession::~CurlSession() { curl_easy_cleanup(handle_); }

HttpReply CurlSession::perform(const HttpRequest& request) {
  HttpReply reply;
  curl_slist* headers = nullptr;
  for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());

  curl_easy_setopt(handle_, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // HTTPGET makes sure no body left over from an earlier call on this handle is sent with a GET.
  if (request.method == "GET") {
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, request.body.c_str());
    // An explicit size sends a body that holds NUL bytes in full.
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  }
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, appendHeader);
  curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);

  // code holds the transport result, such as CURLE_GOT_NOTHING when the server closes without
  // answering; status stays 0 when no response arrived.
  reply.code = curl_easy_perform(handle_);
  curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &reply.status);
  // The header list is freed only after the transfer, because libcurl reads it while performing.
  curl_slist_free_all(headers);
  return reply;
}

HttpReply perform(const HttpRequest& request) {
  CurlSession session;
  return session.perform(request);
}

}  // namespace orvane::testing
