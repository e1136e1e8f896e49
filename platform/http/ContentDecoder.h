#pragma once

// Decodes a response body from the content codings its Content-Encoding header names (gzip,
// x-gzip, deflate, br, zstd, identity), piece by piece as the body arrives, so memory stays small
// whatever the ratio: decoded bytes go to a sink a block at a time, and a sink that throws stops
// the decoding at once.
//
// A body is whole only when every coding's stream reached its end: a stream cut short (even at
// a length the headers agree with), bytes after a stream's end, corrupt data and an unknown
// coding throw URLError(cannotDecodeContentData). A body of no bytes at all (a HEAD answer, 204)
// decodes to nothing. One body per object, used by one thread.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace orvane::http {

class ContentDecoder {
 public:
  using Sink = std::function<void(std::string_view)>;

  // The value of an Accept-Encoding header naming every coding this decoder knows.
  static constexpr std::string_view kAcceptEncoding = "gzip, deflate, br, zstd";

  // contentEncoding: the header's value, codings in the order the server applied them.
  explicit ContentDecoder(std::string_view contentEncoding);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Decodes the next piece of the body into sink.
  void write(std::string_view encoded, const Sink& sink);
  // The body has ended: throws when a stream stopped before its end.
  void finish() const;

  class Stage;

 private:
  void feed(std::size_t stage, std::string_view data, const Sink& sink);

  std::vector<std::unique_ptr<Stage>> stages_;  // in the order applied: the last is undone first
};

}  // namespace orvane::http
