// The URL session against a server that misbehaves as broken servers, proxies and attackers do.

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/URLSession.h"
#include "tests/platform/http/ExpectURLError.h"
#include "tests/platform/http/RawHttpServer.h"

namespace orvane::http {
namespace {

using orvane::testing::RawConnection;
using orvane::testing::RawHttpServer;
using orvane::testing::RawRequest;
using orvane::testing::rawAnswer;

using orvane::testing::expectURLError;

// Answers every request of every connection with the answer the script gives for it.
RawHttpServer::Script answering(std::function<std::string(const RawRequest&)> answer) {
  // The loop runs until readRequest yields nothing, so one connection serves any number of
  // requests in turn; the connection number is ignored and the lambda owns the moved-in answer
  // function.
  return [answer = std::move(answer)](RawConnection& connection, int) {
    while (auto request = connection.readRequest()) connection.write(answer(*request));
  };
}

// `input` compressed in a content coding, fed to the encoder in pieces of `piece` bytes `times`
// times over, so that a large body never sits in memory.
std::string encode(const std::string& coding, const std::string& piece, int times = 1) {
  std::string out;
  if (coding == "gzip" || coding == "deflate") {
    z_stream z{};
    // Level 1 keeps the test fast; windowBits of 16 + MAX_WBITS makes zlib wrap the stream in a
    // gzip header and trailer, while plain MAX_WBITS gives the zlib wrapper used for the "deflate"
    // coding.
    deflateInit2(&z, 1, Z_DEFLATED, coding == "gzip" ? 16 + MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<char> buffer(64 * 1024);
    for (int i = 0; i < times; ++i) {
      // z_stream takes a non-const input pointer, hence the const_cast; the same piece is handed
      // in again on every round.
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      z.avail_in = static_cast<uInt>(piece.size());
      // Only the last round finishes the stream, so every piece ends up in one continuous
      // compressed stream rather than several.
      const int flush = i + 1 == times ? Z_FINISH : Z_NO_FLUSH;
      int rc;
      // The loop repeats while deflate fills the whole buffer, since more output may be pending,
      // and on the last round until it reports Z_STREAM_END.
      do {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = deflate(&z, flush);
        // Only the produced bytes are kept: the buffer size minus what deflate left unused.
        out.append(buffer.data(), buffer.size() - z.avail_out);
      } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
  } else if (coding == "br") {
    // Unlike the other two branches, brotli gets the pieces joined in memory and compressed in a
    // single call.
    std::string input;
    for (int i = 0; i < times; ++i) input += piece;
    // The output is first sized to the worst-case bound; the call then writes the real length back
    // into size, which trims it on the next resize.
    std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
    out.resize(size);
    BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                          reinterpret_cast<const uint8_t*>(input.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
  } else if (coding == "zstd") {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    std::vector<char> buffer(ZSTD_CStreamOutSize());
    for (int i = 0; i < times; ++i) {
      ZSTD_inBuffer in{piece.data(), piece.size(), 0};
      // The last piece ends the frame; earlier pieces only continue it.
      const ZSTD_EndDirective mode = i + 1 == times ? ZSTD_e_end : ZSTD_e_continue;
      std::size_t remaining;
      // With ZSTD_e_end the call returns how many bytes are still to flush, so the loop runs until
      // that is 0; otherwise it runs until the piece is fully consumed.
      do {
        ZSTD_outBuffer outBuffer{buffer.data(), buffer.size(), 0};
        remaining = ZSTD_compressStream2(context, &outBuffer, &in, mode);
        out.append(buffer.data(), outBuffer.pos);
      } while (mode == ZSTD_e_end ? remaining != 0 : in.pos < in.size);
    }
    ZSTD_freeCCtx(context);
  }
  // A coding that matches no branch yields an empty string.
  return out;
}

// ---------------------------------------------------------------------------------------------

TEST(URLSessionMisbehavingServerTest, AnUnsolicitedAnswerOnAKeptConnectionNeverReachesTheNextRequest) {
  // The two latches fix the order: the unsolicited answer is written only after the client has
  // read "first", and the client sends /two only after those extra bytes are on the wire.
  std::latch sendExtra(1);
  std::latch extraSent(1);
  RawHttpServer server([&](RawConnection& connection, int number) {
    if (!connection.readRequest()) return;
    // Any connection after the first answers its one request with "second".
    if (number > 0) {
      connection.write(rawAnswer("second"));
      return;
    }
    connection.write(rawAnswer("first"));
    sendExtra.wait();
    connection.write(rawAnswer("nobody asked"));
    extraSent.count_down();
    // Had the session reused this connection for /two, it would read "nobody asked" or this
    // answer, and the body check below would fail.
    if (connection.readRequest()) connection.write(rawAnswer("on the old connection"));
  });
  URLSession session;

  EXPECT_EQ(session.send(Request(server.url("/one"))).body, "first");
  sendExtra.count_down();
  extraSent.wait();
  EXPECT_EQ(session.send(Request(server.url("/two"))).body, "second");
  // Two connections means the session dropped the kept connection that held unread bytes and
  // opened a new one.
  EXPECT_EQ(server.connections(), 2);
}

// The file holds "0123456789abcdef"; offset 3 and length 5 select "34567", which must be sent
// again from the file when the request is retried.
TEST(URLSessionMisbehavingServerTest, AFileBodyIsRewoundWhenAKeptConnectionDiesUnderTheRequest) {
  const auto path = std::filesystem::temp_directory_path() / ("orvane-rewind-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << "0123456789abcdef";
  std::mutex mutex;
  std::vector<std::string> bodies;  // as each connection received them
  RawHttpServer server([&](RawConnection& connection, int number) {
    // answered counts the answers already written on this connection, so the check below matches
    // the second request on the first connection.
    for (int answered = 0; auto request = connection.readRequest(); ++answered) {
      std::lock_guard guard(mutex);
      bodies.push_back(std::to_string(number) + ":" + request->body);
      // The first connection takes the second request whole and closes without an answer.
      if (number == 0 && answered == 1) return;
      connection.write(rawAnswer("stored"));
    }
  });
  URLSession session;

  Request request(server.url("/part"));
  request.method = "PUT";
  request.bodyFile = path;
  request.bodyFileOffset = 3;
  request.bodyFileLength = 5;
  EXPECT_EQ(session.send(request).body, "stored");
  EXPECT_EQ(session.send(request).body, "stored");
  std::filesystem::remove(path);
  // Three bodies: the first send on connection 0, the second send's attempt that connection 0
  // swallowed, and its retry on connection 1, each with the same five bytes.
  EXPECT_EQ(bodies, (std::vector<std::string>{"0:34567", "0:34567", "1:34567"}));
}

TEST(URLSessionMisbehavingServerTest, RedirectsFollowTheMethodRules) {
  const auto path = std::filesystem::temp_directory_path() / ("orvane-redirect-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << "from a file";
  struct Case {
    std::string method;
    int status;
    std::string arrivesAs;
    bool keepsBody;
    bool fromFile = false;
  };
  // POST through 301 or 302, and anything but HEAD through 303, turns into a body-less GET; other
  // methods keep themselves through 301 and 302; 307 and 308 keep method and body; the two file
  // cases check that a file body is replayed or dropped by the same rules.
  const std::vector<Case> cases = {
      {"POST", 301, "GET", false},   {"POST", 302, "GET", false},     {"POST", 303, "GET", false},
      {"PUT", 303, "GET", false},    {"DELETE", 303, "GET", false},   {"HEAD", 303, "HEAD", true},
      {"PUT", 301, "PUT", true},     {"DELETE", 302, "DELETE", true}, {"PATCH", 301, "PATCH", true},
      {"POST", 307, "POST", true},   {"DELETE", 307, "DELETE", true}, {"PATCH", 308, "PATCH", true},
      {"PUT", 307, "PUT", true, true}, {"POST", 302, "GET", false, true},
  };
  std::mutex mutex;
  std::vector<RawRequest> arrived;
  // The status the /from route answers with, set for each case under the mutex.
  int status = 0;
  RawHttpServer server(answering([&](const RawRequest& request) {
    std::lock_guard guard(mutex);
    // The redirect itself is not recorded, so arrived holds only the request that reached /to.
    if (request.target == "/from") return rawAnswer("", "Location: /to\r\n", status);
    arrived.push_back(request);
    // An answer to HEAD carries no body.
    return rawAnswer(request.method == "HEAD" ? "" : "arrived");
  }));
  URLSession session;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status) + (c.fromFile ? " from a file" : ""));
    {
      std::lock_guard guard(mutex);
      status = c.status;
      arrived.clear();
    }
    Request request(server.url("/from"));
    request.method = c.method;
    request.setHeader("Content-Type", "text/plain");
    if (c.fromFile) {
      request.bodyFile = path;
    } else if (c.method != "HEAD") {
      request.body = "the body";
    }
    Result result = session.send(request);
    EXPECT_EQ(result.response.statusCode, 200);
    EXPECT_EQ(result.response.url, server.url("/to"));

    std::lock_guard guard(mutex);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].method, c.arrivesAs);
    const std::string sent = c.fromFile ? "from a file" : c.method == "HEAD" ? "" : "the body";
    EXPECT_EQ(arrived[0].body, c.keepsBody ? sent : "");
    // Content-Type must travel exactly when the body does.
    EXPECT_EQ(arrived[0].header("Content-Type").has_value(), c.keepsBody);
  }
  std::filesystem::remove(path);
}

TEST(URLSessionMisbehavingServerTest, CompressedBodiesDecodeOnlyWhenWholeAndWithinTheLimit) {
  const std::string text = [] {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
  }();
  enum class Fault { none, cut, overLimit, trailingBytes };
  std::mutex mutex;
  std::string answer;
  std::string acceptEncoding;
  RawHttpServer server(answering([&](const RawRequest& request) {
    std::lock_guard guard(mutex);
    acceptEncoding = request.header("Accept-Encoding").value_or("");
    return answer;
  }));
  URLSession session;

  for (const std::string coding : {"gzip", "deflate", "br", "zstd"}) {
    for (Fault fault : {Fault::none, Fault::cut, Fault::overLimit, Fault::trailingBytes}) {
      SCOPED_TRACE(coding + " fault " + std::to_string(static_cast<int>(fault)));
      std::string body = encode(coding, text);
      // Half the stream is cut off, so the decoder never reaches the end.
      if (fault == Fault::cut) body.resize(body.size() / 2);
      // The bytes after a complete stream must be rejected, not ignored.
      if (fault == Fault::trailingBytes) body += "garbage";
      {
        std::lock_guard guard(mutex);
        answer = rawAnswer(body, "Content-Encoding: " + coding + "\r\n");
      }
      Request request(server.url("/data"));
      // The limit is one byte below the decoded length, so it must apply to the decoded size and
      // not to the much smaller compressed one.
      if (fault == Fault::overLimit) request.maxBodySize = static_cast<std::int64_t>(text.size()) - 1;
      if (fault == Fault::none) {
        EXPECT_EQ(session.send(request).body, text);
        std::lock_guard guard(mutex);
        // Each coding the test sends must also be one the session advertised in Accept-Encoding.
        EXPECT_NE(acceptEncoding.find(coding), std::string::npos) << acceptEncoding;
        continue;
      }
      const URLError error = expectURLError([&] { session.send(request); });
      // Only the overLimit fault reports the size error; a cut stream and trailing bytes both
      // report undecodable content.
      EXPECT_EQ(error.code, fault == Fault::overLimit ? URLError::dataLengthExceedsMaximum
                                                      : URLError::cannotDecodeContentData)
          << error.what();
    }
  }
}

TEST(URLSessionMisbehavingServerTest, AnAnswerInflatingToHundredsOfMiBFailsUnderTheDefaultLimit) {
  // Three hundred rounds of 1 MiB (1 << 20) of zeros, compressed piece by piece so the 300 MiB
  // never sits in memory.
  const std::string body = encode("zstd", std::string(1 << 20, '\0'), 300);  // 300 MiB of zeros
  // Under 64 KiB on the wire, the body is tiny, so only the decoded size can trip the limit.
  ASSERT_LT(body.size(), 64u << 10);
  RawHttpServer server(answering([&](const RawRequest&) { return rawAnswer(body, "Content-Encoding: zstd\r\n"); }));
  URLSession session;

  // No maxBodySize is set, so the failure shows the default limit lies below 300 MiB.
  Request request(server.url("/bomb"));
  EXPECT_EQ(expectURLError([&] { session.send(request); }).code, URLError::dataLengthExceedsMaximum);

  // 2 MiB (2 << 20) of plain data: it fails under a 1 MiB limit and passes once the limit is
  // raised to 4 MiB.
  const std::string large(2 << 20, 'x');
  RawHttpServer plain(answering([&](const RawRequest&) { return rawAnswer(large); }));
  Request plainRequest(plain.url("/large"));
  plainRequest.maxBodySize = std::int64_t{1} << 20;
  EXPECT_EQ(expectURLError([&] { session.send(plainRequest); }).code, URLError::dataLengthExceedsMaximum);
  plainRequest.maxBodySize = std::int64_t{4} << 20;  // raised, as for a download
  EXPECT_EQ(session.send(plainRequest).body.size(), large.size());
}

TEST(URLSessionMisbehavingServerTest, MalformedAnswersFailWithPreciseCodes) {
  struct Case {
    std::string name;
    std::string answer;
    int code;  // 0: a success with body "abcde"
  };
  // Conflicting Content-Length values, as separate headers or as a list, are rejected, while
  // repeats of one value are accepted; non-HTTP text, a 200,000-byte header and an unknown coding
  // fail with their own codes.
  const std::vector<Case> cases = {
      {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde",
       URLError::badServerResponse},
      {"a list of different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5, 3\r\n\r\nabcde", URLError::badServerResponse},
      {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nabcde", 0},
      {"a list of the same length", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nabcde", 0},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", URLError::badServerResponse},
      {"an oversized header", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(200'000, 'a') + "\r\nContent-Length: 0\r\n\r\n",
       URLError::badServerResponse},
      {"an unknown coding", rawAnswer("abcde", "Content-Encoding: lzma-special\r\n"),
       URLError::cannotDecodeContentData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh server and session, and each connection answers only its first
    // request.
    RawHttpServer server([&](RawConnection& connection, int) {
      if (connection.readRequest()) connection.write(c.answer);
    });
    URLSession session;
    if (c.code == 0) {
      EXPECT_EQ(session.send(Request(server.url("/"))).body, "abcde");
      continue;
    }
    const URLError error = expectURLError([&] { session.send(Request(server.url("/"))); });
    EXPECT_EQ(error.code, c.code) << error.what();
  }
}

}  // namespace
}  // namespace orvane::http
