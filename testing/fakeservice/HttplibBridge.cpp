#include "testing/fakeservice/HttplibBridge.h"
#include "testing/fakeservice/ServiceResponse.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>
#include <string_view>

namespace orvane::testing {
namespace {

constexpr std::string_view apiPrefix = "/api";

// Under "/api" a path is kept relative to it, as routes and scripts name it.
std::string servicePath(std::string decodedPath) {
  if (decodedPath == apiPrefix) return "";
  if (decodedPath.starts_with(apiPrefix) && decodedPath[apiPrefix.size()] == '/') {
    return decodedPath.substr(apiPrefix.size() + 1);
  }
  return decodedPath;
}

// httplib adds the connection's addresses to the request's headers; only what the client sent is kept.
std::vector<std::pair<std::string, std::string>> receivedHeaders(const httplib::Request& request) {
  std::vector<std::pair<std::string, std::string>> headers(request.headers.begin(), request.headers.end());
  const std::pair<std::string, std::string> added[] = {
      {"REMOTE_ADDR", request.remote_addr},
      {"REMOTE_PORT", std::to_string(request.remote_port)},
      {"LOCAL_ADDR", request.local_addr},
      {"LOCAL_PORT", std::to_string(request.local_port)},
  };
  for (const auto& header : added) {
    // httplib appends its own after any the client sent under the same name.
    auto last = std::find(headers.rbegin(), headers.rend(), header);
    if (last != headers.rend()) headers.erase(std::next(last).base());
  }
  return headers;
}

bool isContentType(const std::string& name) {
  return std::equal(name.begin(), name.end(), std::string_view("content-type").begin(),
                    std::string_view("content-type").end(),
                    [](unsigned char a, char b) { return std::tolower(a) == b; });
}

// The file's bytes as they are when the answer goes out, read piece by piece; a file that shrank
// in between cuts the answer short.
void streamFile(const std::filesystem::path& path, const std::string& contentType, httplib::Response& out) {
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (!*file || error) {
    out.status = 500;
    return;
  }
  constexpr std::size_t chunk = 256 * 1024;
  auto buffer = std::make_shared<std::vector<char>>(chunk);
  out.set_content_provider(
      static_cast<std::size_t>(size), contentType,
      [file, buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(buffer->data(), static_cast<std::streamsize>(std::min(length, buffer->size())));
        const std::streamsize read = file->gcount();
        return read > 0 && sink.write(buffer->data(), static_cast<std::size_t>(read));
      });
}

}  // namespace

IncomingRequest readIncoming(const httplib::Request& request) {
  IncomingRequest in;
  in.local = {request.local_addr, request.local_port};
  in.remote = {request.remote_addr, request.remote_port};

  const std::string_view target = request.target;
  const auto questionMark = target.find('?');
  const std::string_view rawPath = target.substr(0, questionMark);

  RecordedRequest& record = in.record;
  record.method = request.method;
  auto decodedPath = url::percentDecode(rawPath);
  in.wellFormed = decodedPath.has_value();
  record.path = servicePath(decodedPath ? std::move(*decodedPath) : std::string(rawPath));
  if (questionMark != std::string_view::npos) {
    record.query = std::string(target.substr(questionMark + 1));
    // httplib's own params would read "+" as a space; the service reads it as "+".
    if (auto items = url::decodeQuery(record.query)) {
      record.queryItems = std::move(*items);
    } else {
      in.wellFormed = false;
    }
  }
  record.headers = receivedHeaders(request);
  record.body = request.body;
  return in;
}

void writeOutgoing(const ServiceResponse& response, httplib::Response& out) {
  out.status = response.status;
  std::optional<std::string> contentType;
  for (const auto& [name, value] : response.headers) {
    if (isContentType(name)) {
      if (!contentType) contentType = value;
      continue;
    }
    out.set_header(name, value);
  }
  if (response.bodyFile) {
    // The provider sets the Content-Type itself.
    streamFile(*response.bodyFile, contentType.value_or("application/octet-stream"), out);
    return;
  }
  if (!contentType && !response.body.empty()) contentType = std::string(jsonContentType);
  if (contentType) out.set_header("Content-Type", *contentType);
  out.body = response.body;
}

}  // namespace orvane::testing
