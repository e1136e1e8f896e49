/*
 * Builds a chain of decompression stages from a Content-Encoding value and pushes each received
 * piece of body through it, outermost coding first. The constructor splits the header on commas
 * into one zlib, brotli or zstd stage per coding. write hands data to the last stage, each stage's
 * output blocks recurse into the stage before it, and stage 0's output reaches the caller's sink.
 * Each stage records whether it got data and whether its stream ended, so finish can reject a body
 * cut short.
 */
#include "platform/http/ContentDecoder.h"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cctype>
#include <string>

#include "platform/http/URLError.h"

namespace orvane::http {
namespace {

// More codings than any real server stacks: each costs a decoder state, so a long list in one
// header must not cost memory without bound.
constexpr std::size_t kMaxCodings = 5;
// RFC 9659: an HTTP zstd decoder may refuse windows over 8 MiB. The format allows 128 MiB, which
// one small hostile answer could make us allocate.
constexpr int kZstdWindowLogMax = 23;

using Block = std::array<char, 16 * 1024>;

// The single throw point for decoding faults, so every one of them carries
// cannotDecodeContentData.
[[noreturn]] void corrupt(const std::string& what) {
  throw URLError(URLError::cannotDecodeContentData, what);
}

}  // namespace

class ContentDecoder::Stage {
 public:
  virtual ~Stage() = default;
  // Decodes in into sink; throws on corrupt data or bytes after the end of the stream.
  virtual void feed(std::string_view in, const Sink& sink) = 0;
  virtual bool ended() const = 0;

  // Set by ContentDecoder::feed on the first non-empty piece; finish checks only started stages,
  // so a body of zero bytes passes.
  bool started = false;
};

namespace {

class ZlibStage final : public ContentDecoder::Stage {
 public:
  explicit ZlibStage(bool gzip) {
    // 16 + MAX_WBITS makes zlib expect a gzip wrapper; plain MAX_WBITS expects zlib-wrapped
    // deflate.
    if (inflateInit2(&z_, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~ZlibStage() override { inflateEnd(&z_); }

  void feed(std::string_view in, const ContentDecoder::Sink& sink) override {
    if (ended_) corrupt("data after the end of the compressed stream");
    // zlib's next_in is non-const in its API, hence the const_cast; inflate only reads the input.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    Block out;
    while (true) {
      z_.next_out = reinterpret_cast<Bytef*>(out.data());
      z_.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const std::size_t produced = out.size() - z_.avail_out;
      // Z_BUF_ERROR only means no progress was possible with these buffers, which is not a fault
      // here.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        corrupt(std::string("corrupt compressed data: ") + (z_.msg != nullptr ? z_.msg : "zlib error"));
      }
      if (produced > 0) sink(std::string_view(out.data(), produced));
      if (rc == Z_STREAM_END) {
        ended_ = true;
        // Input left after the stream's end is refused, including a second concatenated gzip
        // member.
        if (z_.avail_in > 0) corrupt("data after the end of the compressed stream");
        return;
      }
      // Loops only when the block came back full, since more output may be pending. For example,
      // 40 KB decoded from one piece goes out as 16 KB, 16 KB and 8 KB, and the third round
      // returns.
      if (z_.avail_out > 0 || (rc == Z_BUF_ERROR && produced == 0)) return;  // input used up
    }
  }
  bool ended() const override { return ended_; }

 private:
  z_stream z_{};
  bool ended_ = false;
};

class BrotliStage final : public ContentDecoder::Stage {
 public:
  BrotliStage() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {
    if (state_ == nullptr) throw std::bad_alloc();
  }
  ~BrotliStage() override { BrotliDecoderDestroyInstance(state_); }

  void feed(std::string_view in, const ContentDecoder::Sink& sink) override {
    if (ended_) corrupt("data after the end of the compressed stream");
    const auto* nextIn = reinterpret_cast<const uint8_t*>(in.data());
    std::size_t availIn = in.size();
    Block out;
    while (true) {
      auto* nextOut = reinterpret_cast<uint8_t*>(out.data());
      std::size_t availOut = out.size();
      const BrotliDecoderResult result =
          BrotliDecoderDecompressStream(state_, &availIn, &nextIn, &availOut, &nextOut, nullptr);
      if (result == BROTLI_DECODER_RESULT_ERROR) {
        corrupt(std::string("corrupt compressed data: ") +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)));
      }
      const std::size_t produced = out.size() - availOut;
      if (produced > 0) sink(std::string_view(out.data(), produced));
      if (result == BROTLI_DECODER_RESULT_SUCCESS) {
        ended_ = true;
        if (availIn > 0) corrupt("data after the end of the compressed stream");
        return;
      }
      // NEEDS_MORE_OUTPUT falls through and loops with a fresh block.
      if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return;
    }
  }
  bool ended() const override { return ended_; }

 private:
  BrotliDecoderState* state_;
  bool ended_ = false;
};

// A zstd body may hold several frames one after another; it is whole when the last one ended.
class ZstdStage final : public ContentDecoder::Stage {
 public:
  ZstdStage() : stream_(ZSTD_createDStream()) {
    if (stream_ == nullptr) throw std::bad_alloc();
    // 23 means 2^23 bytes, 8 MiB; a frame asking for a larger window makes ZSTD_decompressStream
    // return an error.
    ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, kZstdWindowLogMax);
  }
  ~ZstdStage() override { ZSTD_freeDStream(stream_); }

  // There is no ended check: bytes after a finished frame start the next frame.
  void feed(std::string_view in, const ContentDecoder::Sink& sink) override {
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    Block out;
    while (true) {
      ZSTD_outBuffer output{out.data(), out.size(), 0};
      const std::size_t rc = ZSTD_decompressStream(stream_, &output, &input);
      if (ZSTD_isError(rc)) corrupt(std::string("corrupt compressed data: ") + ZSTD_getErrorName(rc));
      if (output.pos > 0) sink(std::string_view(out.data(), output.pos));
      // Zero means a frame is complete and fully flushed. The flag is rewritten on every call, so
      // a frame that starts afterwards makes the stage unended again.
      frameEnded_ = rc == 0;
      // A full output block may leave decoded bytes pending, so this returns only when the input
      // is consumed and the block is not full.
      if (input.pos == input.size && output.pos < output.size) return;
    }
  }
  bool ended() const override { return frameEnded_; }

 private:
  ZSTD_DStream* stream_;
  bool frameEnded_ = false;
};

// Codings compare case-insensitively, for example "GZip" becomes "gzip".
std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// For example, "gzip, br" yields stages [gzip, br], and write then feeds br first. Empty tokens,
// as in "gzip,,br", and "identity" are skipped and do not count toward kMaxCodings.
ContentDecoder::ContentDecoder(std::string_view contentEncoding) {
  while (!contentEncoding.empty()) {
    const std::size_t comma = contentEncoding.find(',');
    std::string_view token = contentEncoding.substr(0, comma);
    contentEncoding = comma == std::string_view::npos ? std::string_view() : contentEncoding.substr(comma + 1);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    const std::string coding = lowercase(token);
    if (coding.empty() || coding == "identity") continue;
    // A sixth real coding throws before its decoder state is allocated.
    if (stages_.size() == kMaxCodings) corrupt("too many content codings");
    if (coding == "gzip" || coding == "x-gzip") {
      stages_.push_back(std::make_unique<ZlibStage>(true));
    } else if (coding == "deflate") {
      stages_.push_back(std::make_unique<ZlibStage>(false));
    } else if (coding == "br") {
      stages_.push_back(std::make_unique<BrotliStage>());
    } else if (coding == "zstd") {
      stages_.push_back(std::make_unique<ZstdStage>());
    } else {
      corrupt("unknown content coding");
    }
  }
}

ContentDecoder::~ContentDecoder() = default;

// Starts at index stages_.size(), so with no codings the data goes straight to the sink.
void ContentDecoder::write(std::string_view encoded, const Sink& sink) { feed(stages_.size(), encoded, sink); }

// Stage i - 1 undoes the i-th coding applied; stage 0's output is the decoded body.
void ContentDecoder::feed(std::size_t stage, std::string_view data, const Sink& sink) {
  // Empty pieces stop here, so they never mark a stage as started.
  if (data.empty()) return;
  if (stage == 0) {
    sink(data);
    return;
  }
  Stage& decoder = *stages_[stage - 1];
  decoder.started = true;
  // Each decoded block goes inward at once, so nothing accumulates. The recursion is at most
  // kMaxCodings + 1 calls deep.
  decoder.feed(data, [&](std::string_view decoded) { feed(stage - 1, decoded, sink); });
}

void ContentDecoder::finish() const {
  for (const auto& stage : stages_) {
    // A stage that never received data, such as the inner one when the outer produced nothing, is
    // not checked.
    if (stage->started && !stage->ended()) corrupt("the compressed stream ends early");
  }
}

}  // namespace orvane::http
