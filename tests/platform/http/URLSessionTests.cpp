/*
 * Tests the URL session against a cpp-httplib server that records what each request carried, and
 * against a raw server where the parsed view would hide details. TestServer registers routes,
 * binds a free loopback port and listens on its own thread; handlers record a Seen copy under a
 * mutex, and stall blocks a handler until release, which the destructor calls before stopping. The
 * tests cover header lists, body and header rules per method, streamed file uploads, response
 * parsing, timeouts, cancellation, connection errors, redirects and authorization, connection
 * reuse and concurrent use.
 */
#include "platform/http/URLSession.h"
#include "tests/platform/http/ExpectURLError.h"
#include "tests/platform/http/RawHttpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace orvane::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the test server saw of one request.
struct Seen {
  std::string method;
  std::string path;
  std::string body;
  httplib::Headers headers;
  // The client's source port, compared between requests to tell whether they shared a TCP
  // connection.
  int remotePort = -1;

  bool has(const std::string& name) const { return headers.find(name) != headers.end(); }
  // Returns the first value stored under the name, or an empty string when there is none.
  std::string get(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// A cpp-httplib server on a loopback address and a port of its own, listening on its own thread.
class TestServer {
 public:
  explicit TestServer(const std::function<void(httplib::Server&, TestServer&)>& routes,
                      const std::string& host = "127.0.0.1") {
    // Routes are registered before binding, so no request can arrive at an unrouted server.
    routes(server_, *this);
    // Idle kept connections are closed by the server after one second.
    server_.set_keep_alive_timeout(1);
    // bind_to_any_port returns the chosen port, or a value of 0 or below on failure.
    port_ = server_.bind_to_any_port(host);
    if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
    // The constructor spins until the server is running, so a test never sends before it accepts.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~TestServer() {
    // Releasing first lets any stalled handler return, so stop and join do not wait out the
    // five-second bound.
    release();
    server_.stop();
    thread_.join();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  url::URL url(const std::string& pathAndQuery, const std::string& host = "127.0.0.1") const {
    // The host parameter lets a test address the same server under another name, such as
    // localhost.
    return *url::URL::parse("http://" + host + ":" + std::to_string(port_) + pathAndQuery);
  }

  void record(const httplib::Request& request) {
    std::lock_guard guard(mutex_);
    // Handlers run on server threads, so each request is copied in under the mutex.
    seen_.push_back({request.method, request.path, request.body, request.headers, request.remote_port});
  }
  std::vector<Seen> seen() const {
    std::lock_guard guard(mutex_);
    // A copy is returned, so the caller can read it while handlers keep recording.
    return seen_;
  }

  // Blocks a handler until the test ends (or 5 s at most).
  void stall() {
    std::unique_lock lock(mutex_);
    // The predicate holds once release has run, and released_ never goes back to false, so any
    // stall after release returns at once.
    released_cv_.wait_for(lock, 5s, [this] { return released_; });
  }
  void release() {
    {
      std::lock_guard guard(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

// Every method on every path: records the request and answers 200 "ok".
void recordingRoutes(httplib::Server& server, TestServer& test) {
  // The handler captures the TestServer by reference; it is valid because the routes live inside
  // that same object.
  auto handler = [&test](const httplib::Request& request, httplib::Response& response) {
    test.record(request);
    response.set_content("ok", "text/plain");
  };
  // The ".*" pattern matches every path.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
}

using orvane::testing::expectURLError;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
  // Binding port 0 lets the kernel pick a free port, which getsockname reads back before the
  // socket is closed, so nothing listens there afterwards.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(HeaderListTest, FindsWithoutRegardToCaseAndSetReplacesEveryValue) {
  // Two entries differ only in case; findHeader returns the first, "a".
  HeaderList headers{{"Content-Type", "a"}, {"X-One", "1"}, {"content-type", "b"}};
  EXPECT_EQ(findHeader(headers, "CONTENT-TYPE"), "a");
  EXPECT_EQ(findHeader(headers, "Missing"), std::nullopt);

  // setHeader drops every case-insensitive match and keeps one entry at the first match's place,
  // spelled as given; an absent name is appended at the end.
  setHeader(headers, "Content-type", "c");
  EXPECT_EQ(headers, (HeaderList{{"Content-type", "c"}, {"X-One", "1"}}));
  setHeader(headers, "X-Two", "2");
  EXPECT_EQ(headers.back(), (std::pair<std::string, std::string>{"X-Two", "2"}));

  Request request(*url::URL::parse("http://example.invalid/"));
  request.setHeader("Authorization", "Bearer t");
  EXPECT_EQ(request.header("authorization"), "Bearer t");
}

TEST(URLErrorTest, MessageCarriesCodeAndDetail) {
  // timedOut has the code -1001, and what() carries both the code and the detail.
  URLError error(URLError::timedOut, "GET http://h/p: too slow");
  EXPECT_EQ(error.code, -1001);
  EXPECT_EQ(error.detail, "GET http://h/p: too slow");
  EXPECT_NE(std::string(error.what()).find("-1001"), std::string::npos);
  EXPECT_NE(std::string(error.what()).find("too slow"), std::string::npos);
}

TEST(URLSessionSharedTest, IsOneSessionForTheProcess) {
  // shared returns the same instance every time it is called.
  auto session = URLSession::shared();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session, URLSession::shared());
}

// The session is declared after the servers so that it closes its connections first.
class URLSessionTest : public ::testing::Test {
 protected:
  TestServer server{recordingRoutes};
  std::unique_ptr<URLSession> session = std::make_unique<URLSession>();
};

// The query is not part of the path the server reports; a GET must carry no body, no body headers
// and no Expect.
TEST_F(URLSessionTest, GetSendsNoBodyNoContentTypeAndNoExpect) {
  Request request(server.url("/items?a=1"));
  request.setHeader("X-Custom", "value");
  Result result = session->send(request);

  EXPECT_EQ(result.response.statusCode, 200);
  EXPECT_EQ(result.body, "ok");
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/items");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[0].get("X-Custom"), "value");
  EXPECT_FALSE(seen[0].has("Content-Type"));
  EXPECT_FALSE(seen[0].has("Content-Length"));
  EXPECT_FALSE(seen[0].has("Transfer-Encoding"));
  EXPECT_FALSE(seen[0].has("Expect"));
}

TEST_F(URLSessionTest, EveryMethodCarriesItsBodyDeleteIncluded) {
  const std::string large((1 << 20) + 1, 'x');  // over libcurl's 1 MiB threshold for "Expect: 100-continue"
  struct Case {
    std::string method;
    std::optional<std::string> contentType;
  };
  for (const Case& c : {Case{"DELETE", "application/json"}, Case{"POST", std::nullopt},
                        Case{"PUT", "application/octet-stream"}, Case{"PATCH", "application/json"}}) {
    SCOPED_TRACE(c.method);
    Request request(server.url("/body"));
    request.method = c.method;
    // Each body starts with its method, so a body left over from an earlier case would show.
    request.body = c.method + large;
    if (c.contentType) request.setHeader("Content-Type", *c.contentType);
    EXPECT_EQ(session->send(request).response.statusCode, 200);

    Seen seen = server.seen().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.body, c.method + large);
    // A Content-Length of the exact size shows the body went out with a length and not chunked.
    EXPECT_EQ(seen.get("Content-Length"), std::to_string(c.method.size() + large.size()));
    EXPECT_FALSE(seen.has("Expect"));
    if (c.contentType) {
      EXPECT_EQ(seen.get("Content-Type"), *c.contentType);
    } else {
      // No Content-Type is added when the request gives none.
      EXPECT_FALSE(seen.has("Content-Type")) << seen.get("Content-Type");
    }
  }
}

TEST_F(URLSessionTest, ABodyFileIsStreamedWithProgress) {
  const auto path = std::filesystem::temp_directory_path() / ("orvane-upload-" + std::to_string(::getpid()));
  // 3 MiB plus 7 bytes, so the file cannot go out in one round.
  const std::string content((3 << 20) + 7, 'u');
  std::ofstream(path, std::ios::binary) << content;
  Request request(server.url("/upload"));
  request.method = "PUT";
  std::int64_t lastSent = 0;
  std::int64_t total = 0;
  request.bodyFile = path;
  // Progress must never go backwards, and its last report must equal the total, which is the file
  // size.
  request.onSendProgress = [&](std::int64_t sent, std::int64_t of) {
    EXPECT_GE(sent, lastSent);
    lastSent = sent;
    total = of;
  };
  EXPECT_EQ(session->send(request).response.statusCode, 200);
  std::filesystem::remove(path);

  Seen seen = server.seen().back();
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.body, content);
  EXPECT_EQ(seen.get("Content-Length"), std::to_string(content.size()));
  EXPECT_FALSE(seen.has("Expect"));
  EXPECT_EQ(total, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(lastSent, total);

  request.bodyFile = path;  // gone now
  // Once the file is removed, the same request fails before anything is sent, with
  // fileDoesNotExist.
  EXPECT_EQ(expectURLError([&] { session->send(request); }).code, URLError::fileDoesNotExist);
}

// A DELETE without a body carries no Content-Length, Content-Type or Transfer-Encoding.
TEST_F(URLSessionTest, WithoutBodySendsNone) {
  Request request(server.url("/gone"));
  request.method = "DELETE";
  EXPECT_EQ(session->send(request).response.statusCode, 200);
  Seen seen = server.seen().back();
  EXPECT_EQ(seen.method, "DELETE");
  EXPECT_EQ(seen.body, "");
  EXPECT_FALSE(seen.has("Content-Type"));
  EXPECT_FALSE(seen.has("Content-Length"));
  EXPECT_FALSE(seen.has("Transfer-Encoding"));

  request.method = "POST";  // a method that defines a body says it is empty
  EXPECT_EQ(session->send(request).response.statusCode, 200);
  seen = server.seen().back();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "");
  EXPECT_EQ(seen.get("Content-Length"), "0");
  EXPECT_FALSE(seen.has("Content-Type"));
  EXPECT_FALSE(seen.has("Transfer-Encoding"));
}

TEST(URLSessionResponseTest, StatusHeadersInOrderTrimmedAndBody) {
  TestServer server([](httplib::Server& s, TestServer&) {
    s.Get("/created", [](const httplib::Request&, httplib::Response& response) {
      response.status = 201;
      // The value is sent padded with spaces, and the session must hand it back trimmed to "one".
      response.set_header("X-First", "  one  ");
      response.set_header("X-Second", "two");
      response.set_content("{\"id\":7}", "application/json");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("no such thing", "text/plain");
    });
  });
  URLSession session;

  Result created = session.send(Request(server.url("/created")));
  EXPECT_EQ(created.response.statusCode, 201);
  EXPECT_EQ(created.body, "{\"id\":7}");
  // Lookup ignores case: "x-first" finds X-First.
  EXPECT_EQ(created.response.header("x-first"), "one");
  EXPECT_EQ(created.response.header("content-type"), "application/json");
  ASSERT_TRUE(created.response.url);
  EXPECT_EQ(created.response.url->string(), server.url("/created").string());
  std::vector<std::string> names;
  for (const auto& [name, value] : created.response.headers) {
    // Names must hold no whitespace and values no line breaks, so nothing of the raw header lines
    // leaks into the parsed ones.
    EXPECT_EQ(name.find_first_of(" \t\r\n"), std::string::npos) << name;
    EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << value;
    names.push_back(name);
  }
  auto first = std::find(names.begin(), names.end(), "X-First");
  auto second = std::find(names.begin(), names.end(), "X-Second");
  ASSERT_NE(first, names.end());
  ASSERT_NE(second, names.end());
  // Headers keep the order in which the server sent them.
  EXPECT_LT(first, second);

  Result missing = session.send(Request(server.url("/missing")));  // an HTTP error is no URLError
  EXPECT_EQ(missing.response.statusCode, 404);
  EXPECT_EQ(missing.body, "no such thing");
}

TEST(URLSessionTimeoutTest, StalledServerTimesOut) {
  TestServer server([](httplib::Server& s, TestServer& test) {
    s.Get("/stall", [&test](const httplib::Request&, httplib::Response& response) {
      // The handler blocks until the test ends, so only the one-second timeout can end the
      // request.
      test.stall();
      response.set_content("late", "text/plain");
    });
  });
  URLSession session;
  Request request(server.url("/stall"));
  request.timeoutInterval = 1s;

  auto start = Clock::now();
  URLError error = expectURLError([&] { session.send(request); });
  double elapsed = secondsSince(start);
  EXPECT_EQ(error.code, URLError::timedOut) << error.what();
  // The bounds allow for coarse timing: at least about the interval, and well short of the stall's
  // five seconds.
  EXPECT_GE(elapsed, 0.9);
  EXPECT_LT(elapsed, 2.8);
}

TEST(URLSessionTimeoutTest, TricklingServerOutlastsTheIntervalAndSucceeds) {
  TestServer server([](httplib::Server& s, TestServer&) {
    s.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
      // The first byte goes out at once, then nine more each after 250 ms, and the stream ends on
      // the eleventh call.
      response.set_chunked_content_provider("text/plain", [count = 0](size_t, httplib::DataSink& sink) mutable {
        if (count == 10) {
          sink.done();
          return true;
        }
        if (count > 0) std::this_thread::sleep_for(250ms);
        sink.write("x", 1);
        ++count;
        return true;
      });
    });
  });
  URLSession session;
  Request request(server.url("/trickle"));
  // libcurl measures the speed once a second, so one-second limits are coarse; two seconds of
  // inactivity allowed, with a byte every 250 ms over 2.25 s in all.
  request.timeoutInterval = 2s;
  request.setHeader("Accept-Encoding", "identity");  // a compressing server would hold the bytes back

  auto start = Clock::now();
  Result result = session.send(request);
  EXPECT_EQ(result.body, std::string(10, 'x'));
  EXPECT_GT(secondsSince(start), 2.0);  // longer than the interval: not a whole-transfer limit
}

TEST(URLSessionCancelTest, StopMidRequestCancelsQuickly) {
  TestServer server([](httplib::Server& s, TestServer& test) {
    s.Get("/stall", [&test](const httplib::Request& request, httplib::Response& response) {
      test.record(request);
      test.stall();
      response.set_content("late", "text/plain");
    });
  });
  URLSession session;
  std::stop_source source;
  std::atomic<Clock::time_point::rep> stoppedAt{0};
  std::thread stopper([&] {
    while (server.seen().empty()) std::this_thread::sleep_for(5ms);  // the request is in flight
    std::this_thread::sleep_for(100ms);
    // The stop time is stored as a raw tick count, so a plain integer atomic can carry it between
    // threads.
    stoppedAt = Clock::now().time_since_epoch().count();
    source.request_stop();
  });

  URLError error = expectURLError([&] { session.send(Request(server.url("/stall")), source.get_token()); });
  auto returnedAt = Clock::now();
  stopper.join();
  EXPECT_EQ(error.code, URLError::cancelled) << error.what();
  // The tick count is turned back into a time point on the same clock to measure how long send
  // took to return after the stop.
  auto latency = returnedAt - Clock::time_point(Clock::duration(stoppedAt.load()));
  EXPECT_LT(latency, 1s);
  EXPECT_LT(latency, 200ms) << "took " << std::chrono::duration<double>(latency).count() << " s";
}

TEST_F(URLSessionTest, StopRequestedBeforeSendSendsNothing) {
  std::stop_source source;
  source.request_stop();
  // A token that was stopped before the call must fail it with cancelled before any request
  // reaches the server.
  URLError error = expectURLError([&] { session->send(Request(server.url("/never")), source.get_token()); });
  EXPECT_EQ(error.code, URLError::cancelled);
  EXPECT_TRUE(server.seen().empty());
}

TEST(URLSessionErrorTest, ConnectionRefusedIsCannotConnectAndHidesTheQuery) {
  URLSession session;
  // The port comes from closedPort, so the connection is refused.
  int port = closedPort();
  Request request(*url::URL::parse("http://127.0.0.1:" + std::to_string(port) + "/path?token=s3cr3t"));
  URLError error = expectURLError([&] { session.send(request); });
  EXPECT_EQ(error.code, URLError::cannotConnectToHost) << error.what();
  std::string message = error.what();
  // The error message names method, host, port and path but never the query, where the token sits.
  EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
  EXPECT_NE(message.find("GET http://127.0.0.1:" + std::to_string(port) + "/path"), std::string::npos) << message;
}

TEST(URLSessionErrorTest, UnresolvableHostAndBadSchemes) {
  URLSession session;
  // The .invalid top-level name never resolves, so the host cannot be found.
  EXPECT_EQ(expectURLError([&] { session.send(Request(*url::URL::parse("http://no-such-host.invalid/"))); }).code,
            URLError::cannotFindHost);
  // Only HTTP URLs are accepted; an ftp URL fails as unsupported.
  EXPECT_EQ(expectURLError([&] { session.send(Request(*url::URL::parse("ftp://127.0.0.1/file"))); }).code,
            URLError::unsupportedURL);
}

class URLSessionRedirectTest : public ::testing::Test {
 protected:
  // Only /target records requests, so a server's seen list holds just the requests that arrived
  // after a redirect.
  static void routes(httplib::Server& s, TestServer& test, const TestServer* other, const int* ownPort) {
    s.Get("/target", [&test](const httplib::Request& request, httplib::Response& response) {
      test.record(request);
      response.set_header("X-Final", "yes");
      response.set_content("final", "text/plain");
    });
    s.Get("/same", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("X-Redirect", "yes");
      response.set_redirect("/target", 302);
    });
    s.Get("/other-name", [ownPort](const httplib::Request&, httplib::Response& response) {
      // The port is read at request time, so the value SetUp stores is the one used.
      response.set_redirect("http://localhost:" + std::to_string(*ownPort) + "/target", 302);
    });
    s.Get("/other-server", [other](const httplib::Request&, httplib::Response& response) {
      // A 307 to the other server's /target, which is a different port and so another origin.
      response.set_redirect(other->url("/target").string(), 307);
    });
    // /loop redirects to itself with no end, so only the redirect limit stops it.
    s.Get("/loop", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
      // A redirect to a file URL, which the session must refuse to follow.
      response.set_redirect("file:///etc/passwd");
    });
  }

  int portA = 0;
  // serverB is declared before serverA and so built first, which lets serverA's routes hold a
  // pointer to it.
  TestServer serverB{[this](httplib::Server& s, TestServer& test) { routes(s, test, nullptr, &portA); }};
  TestServer serverA{[this](httplib::Server& s, TestServer& test) { routes(s, test, &serverB, &portA); }};
  std::unique_ptr<URLSession> session = std::make_unique<URLSession>();

  // Stored after both servers exist; routes hold a pointer to portA, so they see this value.
  void SetUp() override { portA = serverA.port(); }

  Result get(const std::string& path) {
    Request request(serverA.url(path));
    // Every request carries Authorization, so each test can check whether a redirect passed it on.
    request.setHeader("Authorization", "Bearer secret-token");
    return session->send(request);
  }
};

TEST_F(URLSessionRedirectTest, SameHostRedirectKeepsAuthorizationAndFinalHeaders) {
  Result result = get("/same");
  EXPECT_EQ(result.response.statusCode, 200);
  EXPECT_EQ(result.body, "final");
  ASSERT_TRUE(result.response.url);
  EXPECT_EQ(result.response.url->string(), serverA.url("/target").string());
  EXPECT_EQ(result.response.header("X-Final"), "yes");
  // Only the final answer's headers remain; those of the redirect answer, Location included, are
  // gone.
  EXPECT_EQ(result.response.header("X-Redirect"), std::nullopt);  // the redirect's own headers are gone
  EXPECT_EQ(result.response.header("Location"), std::nullopt);
  ASSERT_EQ(serverA.seen().size(), 1u);
  // Authorization survives a redirect that keeps host and port.
  EXPECT_EQ(serverA.seen()[0].get("Authorization"), "Bearer secret-token");
}

TEST_F(URLSessionRedirectTest, RedirectToAnotherHostNameDropsAuthorization) {
  Result result = get("/other-name");  // 127.0.0.1 -> localhost, same port
  EXPECT_EQ(result.body, "final");
  ASSERT_TRUE(result.response.url);
  EXPECT_EQ(result.response.url->host(), "localhost");
  ASSERT_EQ(serverA.seen().size(), 1u);
  // A different host name drops Authorization even though it reaches the same server and port.
  EXPECT_FALSE(serverA.seen()[0].has("Authorization"));
}

TEST_F(URLSessionRedirectTest, RedirectToAnotherServerDropsAuthorization) {
  Result result = get("/other-server");
  EXPECT_EQ(result.body, "final");
  ASSERT_EQ(serverB.seen().size(), 1u);
  EXPECT_FALSE(serverB.seen()[0].has("Authorization"));
  // serverA never saw /target, so the only recorded request is the one serverB got.
  EXPECT_TRUE(serverA.seen().empty());
}

TEST_F(URLSessionRedirectTest, TooManyRedirectsAndNonHTTPTargetsFail) {
  EXPECT_EQ(expectURLError([&] { get("/loop"); }).code, URLError::httpTooManyRedirects);
  EXPECT_EQ(expectURLError([&] { get("/to-file"); }).code, URLError::unsupportedURL);
}

TEST_F(URLSessionTest, SequentialRequestsReuseTheConnection) {
  session->send(Request(server.url("/one")));
  session->send(Request(server.url("/two")));
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  // The same client port on both requests means they went over one TCP connection.
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
}

TEST_F(URLSessionTest, ConcurrentSendsFromManyThreads) {
  // Eight threads send ten POSTs each, 80 in all, through one session.
  constexpr int kThreads = 8;
  constexpr int kRequests = 10;
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequests; ++i) {
        Request request(server.url("/c/" + std::to_string(t) + "/" + std::to_string(i)));
        request.method = "POST";
        request.body = std::to_string(t * 100 + i);
        // A URLError is caught so that one failure shows up as a shortfall in the count instead of
        // ending the thread.
        try {
          Result result = session->send(request);
          if (result.response.statusCode == 200 && result.body == "ok") ++succeeded;
        } catch (const URLError&) {
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(succeeded.load(), kThreads * kRequests);
  std::set<int> ports;
  for (const Seen& seen : server.seen()) ports.insert(seen.remotePort);
  // Fewer distinct client ports than the 80 requests means some connections carried more than one
  // request.
  EXPECT_LT(ports.size(), static_cast<size_t>(kThreads) * kRequests);  // connections were reused
}

TEST(URLSessionRawTest, HeaderWithAnEmptyValueIsSent) {
  // The raw head, for what an HTTP parser would hide (the test server's drops empty values).
  std::mutex mutex;
  std::string head;
  orvane::testing::RawHttpServer server([&](orvane::testing::RawConnection& connection, int) {
    if (auto request = connection.readRequest()) {
      std::lock_guard guard(mutex);
      head = request->head;
      connection.write(orvane::testing::rawAnswer(""));
    }
  });
  Request request(server.url("/raw"));
  // A header with an empty value must still be sent, and not dropped.
  request.setHeader("x-quivel-id", "");
  URLSession session;
  EXPECT_EQ(session.send(request).response.statusCode, 200);
  std::lock_guard guard(mutex);
  // The header name must appear at the start of a line followed by a colon, even with nothing
  // after it.
  EXPECT_NE(head.find("\r\nx-quivel-id:"), std::string::npos) << head;
}

}  // namespace
}  // namespace orvane::http
