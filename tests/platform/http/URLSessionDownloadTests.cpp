/*
 * Checks the session's download call against a scripted loopback server. A transfer that
 * completes, whatever its status, must leave its decoded final body in a mode-0600 file inside the
 * given folder and also pass it to onBodyChunk. A failed or cancelled transfer must leave the
 * folder empty, and a folder that cannot take the file must fail before any connection is made.
 * Routes picks the raw answer by request path, and each test gets its own scratch folder, server
 * and session.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stop_token>
#include <string>

#include "platform/http/URLSession.h"
#include "tests/platform/container/ScratchHome.h"
#include "tests/platform/http/RawHttpServer.h"

namespace orvane::http {
namespace {

namespace fs = std::filesystem;
using testing::RawConnection;
using testing::RawHttpServer;
using testing::rawAnswer;
using testing::ScratchDirectory;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// compress writes a zlib stream, the usual meaning of a "deflate" Content-Encoding. compressBound
// sizes the buffer for the worst case, and the resize trims it to the length actually written.
std::string deflated(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
  out.resize(size);
  return out;
}

bool isEmpty(const fs::path& directory) { return fs::is_empty(directory); }

// Answers by the request's path: "/moved" redirects to "/final", "/big" sends a body one byte over
// the API's default limit, "/cut" stops mid-body, "/stall" sends part of the body and waits for
// the client to go away; every other path gets its table entry.
struct Routes {
  // One byte over kDefaultMaxBodySize, so the "/big" case shows that downloads to a file are not
  // held to the in-memory default limit.
  std::string big = std::string(static_cast<std::size_t>(Request::kDefaultMaxBodySize) + 1, 'b');

  void operator()(RawConnection& connection, int) const {
    auto request = connection.readRequest();
    if (!request) return;
    const std::string& path = request->target;
    if (path == "/ok") connection.write(rawAnswer("hello"));
    if (path == "/missing") connection.write(rawAnswer("no such object", "", 404));
    if (path == "/deflate") connection.write(rawAnswer(deflated("packed text"), "Content-Encoding: deflate\r\n"));
    if (path == "/moved") connection.write(rawAnswer("moved away", "Location: /ok\r\n", 302));
    if (path == "/big") connection.write(rawAnswer(big));
    if (path == "/cut" || path == "/stall") {
      // The answer promises 1000 bytes but sends 10. For "/cut" the script then returns, and the
      // write shutdown ends the stream early.
      connection.write("HTTP/1.1 200 X\r\nContent-Length: 1000\r\n\r\n0123456789");
      // The second read blocks until the client closes, so the "/stall" answer stays open until
      // the client cancels.
      if (path == "/stall") connection.readRequest();  // until the client closes
    }
  }
};

class URLSessionDownloadTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
  Routes routes;
  // routes is declared before server, so it exists while the connection threads run. It is
  // destroyed only after the server's destructor has joined them.
  RawHttpServer server{[this](RawConnection& c, int n) { routes(c, n); }};
  URLSession session;
};

TEST_F(URLSessionDownloadTest, TheFinalBodyGoesToAPrivateFileWhateverTheStatus) {
  struct Case {
    const char* path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"/ok", 200, "hello"},
      {"/missing", 404, "no such object"},  // kept: the caller decides
      {"/deflate", 200, "packed text"},
      {"/moved", 200, "hello"},  // the redirect's own body is not the download's
      {"/big", 200, routes.big},  // over the limit for answers held in memory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Request request(server.url(c.path));
    std::string observed;
    // Collects the chunks so the test can check that the callback saw the same bytes as the file.
    request.onBodyChunk = [&](std::span<const std::byte> bytes) {
      observed.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    const DownloadResult result = session.download(request, scratch.path());
    EXPECT_EQ(result.response.statusCode, c.status);
    EXPECT_EQ(result.file.parent_path(), scratch.path());
    EXPECT_TRUE(readFile(result.file) == c.body);
    EXPECT_TRUE(observed == c.body);
    struct stat st{};
    ASSERT_EQ(::stat(result.file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Removes each case's file so the scratch folder does not collect files across cases.
    fs::remove(result.file);
  }
}

TEST_F(URLSessionDownloadTest, AFailedTransferLeavesNoFile) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<std::int64_t> limit;
    bool cancelAtFirstBytes;
    int code;
  };
  const Case cases[] = {
      {"cut short", "/cut", std::nullopt, false, URLError::networkConnectionLost},
      {"over an explicit limit", "/ok", 4, false, URLError::dataLengthExceedsMaximum},
      {"cancelled mid-body", "/stall", std::nullopt, true, URLError::cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request(server.url(c.path));
    request.maxBodySize = c.limit;
    std::stop_source stop;
    // The stalled route never sends the rest, so only this stop request can end the transfer.
    if (c.cancelAtFirstBytes) request.onBodyChunk = [&](std::span<const std::byte>) { stop.request_stop(); };
    try {
      session.download(request, scratch.path(), stop.get_token());
      ADD_FAILURE() << "no URLError";
    } catch (const URLError& error) {
      EXPECT_EQ(error.code, c.code);
    }
    // No partial or temporary file may stay behind after the error.
    EXPECT_TRUE(isEmpty(scratch.path()));
  }
}

TEST_F(URLSessionDownloadTest, AFolderThatCannotTakeTheFileFailsBeforeSending) {
  try {
    session.download(Request(server.url("/ok")), scratch.path() / "absent");
    ADD_FAILURE() << "no URLError";
  } catch (const URLError& error) {
    EXPECT_EQ(error.code, URLError::cannotCreateFile);
  }
  // Zero accepted connections shows the folder was checked before anything was sent.
  EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace orvane::http
