/*
 * These tests check SingleInstance: the first process claims a Unix socket and serves it from the
 * event loop, and later processes forward their URLs, or an empty list for a reopen, through it.
 * Later processes run on std::async threads, while this thread spins the Qt event loop so the
 * first can answer. The tests cover the socket folder's permissions, length-prefixed messages
 * split into arbitrary chunks, delivery out of the socket handler, stale sockets, a first process
 * that is still quitting, and the socket path and argument parsing.
 */
#include "platform/desktop/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <future>
#include <memory>
#include <thread>

#include "DesktopApplication.h"
#include "testing/QtEventLoop.h"

namespace orvane::desktop {
namespace {

using test::spinUntil;

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Every test here needs the shared application before any SingleInstance exists.
  SingleInstanceTest() { test::desktopApplication(); }

  // A later process: it forwards from its own thread, as it would from its own process, while
  // this thread's event loop serves the first.
  std::future<SingleInstance::Role> later(QList<QUrl> urls) {
    // The path is captured by value, so the thread never touches the fixture.
    return std::async(std::launch::async, [path = socket, urls] { return SingleInstance(path).claimOrForward(urls); });
  }
  // The primary serves on this thread's event loop, so calling get() straight away would block the
  // loop the other thread is waiting on; spinning until the result is ready avoids that.
  SingleInstance::Role waitFor(std::future<SingleInstance::Role>& role) {
    EXPECT_TRUE(spinUntil([&] { return role.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return role.get();
  }

  QTemporaryDir dir;
  // This depends on dir being declared above it, so dir exists when its path is read here.
  std::filesystem::path socket = std::filesystem::path(dir.path().toStdString()) / "run" / "orvane.sock";
};

TEST_F(SingleInstanceTest, ALaterProcessForwardsItsURLsOrAReopenAndTheFirstReceivesThem) {
  SingleInstance first(socket);
  ASSERT_EQ(first.claimOrForward({}), SingleInstance::Role::primary);
  struct stat info {};
  ASSERT_EQ(::stat(socket.parent_path().c_str(), &info), 0);
  // Claiming creates the "run" folder with mode 0700.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  QSignalSpy urls(&first, &SingleInstance::urlsReceived);
  QSignalSpy reopens(&first, &SingleInstance::reopenRequested);
  const QList<QUrl> sent{QUrl("orvane-desktop://auth/callback?state=a%20b&code=c"),
                         QUrl::fromLocalFile("/home/ada/Orvane/Demo/Plan #1.ocanvas")};
  auto forwarding = later(sent);
  EXPECT_EQ(waitFor(forwarding), SingleInstance::Role::forwarded);
  ASSERT_TRUE(spinUntil([&] { return urls.count() == 1; }));
  EXPECT_EQ(urls.at(0).at(0).value<QList<QUrl>>(), sent);

  auto reopening = later({});
  EXPECT_EQ(waitFor(reopening), SingleInstance::Role::forwarded);
  ASSERT_TRUE(spinUntil([&] { return reopens.count() == 1; }));
  // An empty forward raises reopenRequested instead of urlsReceived, so the URL count stays at 1.
  EXPECT_EQ(urls.count(), 1);
}

// A later process writing `chunks` one after another, each after a pause so the first reads them
// apart; answers what came back before the first closed the connection.
std::future<std::string> sendInChunks(const std::filesystem::path& socket, std::vector<std::string> chunks) {
  // The raw socket bypasses SingleInstance, so the test controls exactly how the bytes are split.
  return std::async(std::launch::async, [socket, chunks] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      for (const auto& chunk : chunks) {
        // MSG_NOSIGNAL turns a peer that already closed into an error return instead of SIGPIPE.
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      char buffer[64];
      // The reply is read until the first closes the connection: "ok\n" after a whole message,
      // nothing after a refusal.
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
  });
}

// The length goes in four big-endian bytes, so a 63-byte body is prefixed with 0, 0, 0, 63.
std::string lengthPrefixed(const std::string& body) {
  const auto size = static_cast<std::uint32_t>(body.size());
  return std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                     static_cast<char>(size)} +
         body;
}

TEST_F(SingleInstanceTest, AMessageIsActedOnOnlyWholeHoweverItsBytesArrive) {
  SingleInstance first(socket);
  ASSERT_EQ(first.claimOrForward({}), SingleInstance::Role::primary);
  QSignalSpy received(&first, &SingleInstance::urlsReceived);
  const QList<QUrl> sent{QUrl("https://example.com/legend"), QUrl("https://example.com/weekend")};
  // The first line is 31 bytes and the second 32, so the body is 63 bytes and the message 67.
  // firstLineEnds is 35.
  const std::string message = lengthPrefixed("url https://example.com/legend\nurl https://example.com/weekend\n");
  // A cut at 35 hands over one complete line on its own, and the first must still wait for the
  // rest of the declared length.
  const std::size_t firstLineEnds = 4 + std::string("url https://example.com/legend\n").size();
  const struct {
    const char* name;
    std::vector<std::size_t> cuts;
  } cases[] = {
      {"after a line ending in \"end\"", {firstLineEnds}},
      {"inside the length", {2}},
      {"one byte short", {message.size() - 1}},
      {"every byte apart", {1, 2, 3, 4, 5, 10, firstLineEnds, message.size() - 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> chunks;
    std::size_t from = 0;
    // Cuts are absolute offsets, so {2} splits the message into 2 bytes and then 65.
    for (const auto cut : c.cuts) {
      chunks.push_back(message.substr(from, cut - from));
      from = cut;
    }
    chunks.push_back(message.substr(from));
    received.clear();
    auto answer = sendInChunks(socket, chunks);
    ASSERT_TRUE(spinUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), "ok\n");
    ASSERT_TRUE(spinUntil([&] { return received.count() >= 1; }));
    // Once one emission is seen, extra event processing gives any duplicate a chance to show
    // before the count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).value<QList<QUrl>>(), sent);
  }

  // A length past the limit is not waited for.
  received.clear();
  // Only the four-byte header, declaring 2 << 20 = 2,097,152 bytes, is sent. The first closes
  // without a reply and emits nothing.
  auto refused = sendInChunks(socket, {lengthPrefixed(std::string(2 << 20, 'x')).substr(0, 4)});
  ASSERT_TRUE(spinUntil([&] { return refused.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(refused.get(), "");
  QCoreApplication::processEvents();
  EXPECT_EQ(received.count(), 0);
}

// The type of the last event the main thread delivered.
class LastEventType : public QObject {
 public:
  // Returning false lets every event go on to its target; the filter only records the event's
  // type.
  bool eventFilter(QObject*, QEvent* event) override {
    type = event->type();
    return false;
  }
  QEvent::Type type = QEvent::None;
};

// A receiver that shows a modal alert runs a nested event loop, in which the connection ends and
// its socket is deleted; the delivery must not come from inside that socket's handler, which Qt
// goes on running after the receiver returns (valgrind: invalid writes into the freed socket).
TEST_F(SingleInstanceTest, AReceiverMayRunANestedEventLoop) {
  SingleInstance first(socket);
  ASSERT_EQ(first.claimOrForward({}), SingleInstance::Role::primary);
  LastEventType last;
  QCoreApplication::instance()->installEventFilter(&last);
  std::future<SingleInstance::Role> forwarding;
  int handled = 0;
  QObject::connect(
      &first, &SingleInstance::urlsReceived, &first,
      [&](const QList<QUrl>&) {
        // With a direct connection the lambda runs inside the emission, so a MetaCall here shows
        // the emission was posted out of the socket's handler.
        EXPECT_EQ(last.type, QEvent::MetaCall) << "delivered from inside the connection's read notification";
        // Waiting for the forwarder to finish ends the connection before the nested loop runs, so
        // the socket's deletion can happen inside that loop.
        EXPECT_TRUE(spinUntil([&] { return forwarding.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        QEventLoop alert;
        QTimer::singleShot(200, &alert, &QEventLoop::quit);
        alert.exec(QEventLoop::DialogExec);
        ++handled;
      },
      Qt::DirectConnection);
  // Three rounds check that a socket freed in one round does not disturb the next one.
  for (int round = 0; round < 3; ++round) {
    forwarding = later({QUrl("mailto:ada@example.com")});
    ASSERT_TRUE(spinUntil([&] { return handled == round + 1; }));
    EXPECT_EQ(forwarding.get(), SingleInstance::Role::forwarded);
  }
}

TEST_F(SingleInstanceTest, ASocketLeftByADeadProcessIsTakenOver) {
  std::filesystem::create_directory(socket.parent_path());
  // owner_all gives mode 0700, so the folder check passes and only the stale socket is being
  // tested.
  std::filesystem::permissions(socket.parent_path(), std::filesystem::perms::owner_all);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the file stays, with no one listening
  ASSERT_TRUE(std::filesystem::exists(socket));

  SingleInstance first(socket);
  EXPECT_EQ(first.claimOrForward({}), SingleInstance::Role::primary);
  auto forwarding = later({});
  EXPECT_EQ(waitFor(forwarding), SingleInstance::Role::forwarded);
}

// A first process that quits stops listening at once but lives on for its teardown: a process
// started meanwhile waits until it is gone and then becomes the first, never one beside it; one
// that cannot wait that long starts nothing.
TEST_F(SingleInstanceTest, AProcessStartedWhileTheFirstQuitsWaitsForItToEnd) {
  auto first = std::make_unique<SingleInstance>(socket);
  ASSERT_EQ(first->claimOrForward({}), SingleInstance::Role::primary);
  // The first still holds its claim but no longer accepts connections.
  first->stopListening();

  try {
    // Called with limits of 5 s and 200 ms, it throws noAnswer instead of becoming primary beside
    // the quitting process.
    SingleInstance(socket).claimOrForward({}, std::chrono::seconds(5), std::chrono::milliseconds(200));
    FAIL() << "started beside a process still quitting";
  } catch (const SingleInstanceError& e) {
    EXPECT_EQ(e.kind, SingleInstanceError::Kind::noAnswer);
  }

  auto starting = later({});
  spinUntil([] { return false; }, 300);
  // After 300 of spinning, a starter with the default limits is still waiting.
  EXPECT_EQ(starting.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "did not wait";
  first.reset();  // the quitting process ends
  EXPECT_EQ(waitFor(starting), SingleInstance::Role::primary);
}

TEST_F(SingleInstanceTest, AFolderOpenToOthersIsRefused) {
  std::filesystem::create_directory(socket.parent_path());
  // others_exec makes the mode 0701, and any access for others is enough to refuse the claim.
  std::filesystem::permissions(socket.parent_path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  SingleInstance first(socket);
  try {
    first.claimOrForward({});
    FAIL() << "claimed in an open folder";
  } catch (const SingleInstanceError& e) {
    EXPECT_EQ(e.kind, SingleInstanceError::Kind::unsafeFolder);
  }
}

TEST(SingleInstancePath, ShortFolderUnderHomeOrRuntimeDirectory) {
  const char* savedHome = std::getenv("ORVANE_HOME");
  const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  struct Case {
    const char* name;
    std::string home;
    std::string runtime;
    std::string expectedPrefix;
  };
  // The home is 127 characters, and its socket path would pass the 107-byte limit checked below,
  // which is sun_path's 108 bytes minus the NUL.
  const std::string longHome = "/build/" + std::string(120, 'h');
  const Case cases[] = {
      {"home set", "/tmp/oh", "/run/user/1000", "/tmp/oh/run/orvane.sock"},
      {"runtime only", "", "/run/user/1000", "/run/user/1000/orvane/orvane.sock"},
      {"home too long for a socket", longHome, "/run/user/1000", "/run/user/1000/orvane-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("ORVANE_HOME", c.home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
    const std::string path = singleInstanceSocketPath().string();
    EXPECT_TRUE(path.starts_with(c.expectedPrefix)) << path;
    EXPECT_LE(path.size(), 107u);
  }
  // The saved values are put back so later tests see the environment as it was.
  savedHome ? ::setenv("ORVANE_HOME", savedHome, 1) : ::unsetenv("ORVANE_HOME");
  savedRuntime ? ::setenv("XDG_RUNTIME_DIR", savedRuntime, 1) : ::unsetenv("XDG_RUNTIME_DIR");
}

// Options starting with "--" are dropped, URLs with a scheme are kept as they are, relative paths
// are resolved against the second argument, and absolute paths become file URLs.
TEST(SingleInstanceArguments, OptionsSkippedURLsKeptPathsMadeFileURLs) {
  const QList<QUrl> urls = urlsFromArguments(
      {"--login-item", "orvane-desktop://transfer-staged", "notes/Plan.olink", "/abs/x.ocanvas", "https://a.test/x"},
      "/home/ada");
  EXPECT_EQ(urls, (QList<QUrl>{QUrl("orvane-desktop://transfer-staged"), QUrl::fromLocalFile("/home/ada/notes/Plan.olink"),
                               QUrl::fromLocalFile("/abs/x.ocanvas"), QUrl("https://a.test/x")}));
}

}  // namespace
}  // namespace orvane::desktop
