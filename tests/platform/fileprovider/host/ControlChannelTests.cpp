/*
 * Tests the local control channel between host and application. It covers the line protocol's
 * encoding and decoding, and a ControlServer on a Unix socket answering a ControlClient through a
 * RecordingHandler. It also checks where the socket lives for homes of different lengths, that
 * other users' connections are refused, and that shutdown completes with an idle client connected.
 * The remaining tests cover client timeouts and the one-host-per-user HostLock. The fixture gives
 * each test its own socket path in a scratch folder and a shared handler whose requests() shows
 * what reached it.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>
#include <latch>
#include <mutex>

#include "platform/fileprovider/host/ControlClient.h"
#include "platform/fileprovider/host/ControlServer.h"
#include "platform/fileprovider/host/DomainControlError.h"
#include "kit/client/KitInfo.h"
#include "platform/fileprovider/host/HostLock.h"
#include "platform/fileprovider/host/HostPlaces.h"
#include "platform/log/Log.h"
#include "tests/platform/fileprovider/host/RecordingHandler.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::fileprovider::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ControlChannelTest : public ::testing::Test {
 protected:
  fs::path socket() const { return scratch.path() / "fp.sock"; }
  // Each call builds a fresh client with a ten-second timeout, so every send in these tests uses
  // its own connection.
  ControlClient client() const { return ControlClient(socket(), 10s); }

  testing::ScratchDirectory scratch;
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
};

TEST(ControlProtocol, EveryRequestSurvivesTheLine) {
  // Covers every request kind, including a path with quotes and a newline, which the encoding must
  // escape because a request travels as one line.
  const ControlRequest requests[] = {
      DomainsChanged{},
      SignalEnumerator{"q1", "NSFileProviderWorkingSetContainerItemIdentifier"},
      SignalErrorResolved{"q1", {"NSFileProviderErrorDomain", -1003}},
      Identify{"/home/u/Orvane/Work/a \"quoted\"\nname"},
      Action{ControlAction::openInWeb, {"/a", "/b"}},
  };
  for (const auto& request : requests) {
    const auto line = encodeRequest(request);
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(decodeRequest(line), request);
  }
}

TEST(ControlProtocol, RefusesLinesThatAreNoRequest) {
  // Each line fails in its own way: empty, not an object, an unknown message, a missing or
  // mistyped field, an unknown action name, an error code written as 1e12, and a line one byte
  // over maxControlLineBytes; every one must raise badMessage and no other error.
  const std::string lines[] = {
      "",
      "[]",
      R"({"message":"reboot"})",
      R"({"message":"identify"})",
      R"({"message":"identify","path":7})",
      R"({"message":"action","name":"delete-everything","paths":[]})",
      R"({"message":"signalErrorResolved","domain":"q1","error":{"domain":"d","code":1e12}})",
      std::string(maxControlLineBytes + 1, ' '),
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.substr(0, 80));
    try {
      decodeRequest(line);
      FAIL() << "expected badMessage";
    } catch (const DomainControlError& error) {
      EXPECT_EQ(error.kind, DomainControlError::Kind::badMessage);
    }
  }
}

TEST_F(ControlChannelTest, EachRequestReachesTheHandlerAndItsAnswerComesBack) {
  ControlServer server(socket(), handler);
  // The socket file must be readable and writable by its owner only.
  EXPECT_EQ(fs::status(socket()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto changed = client().send(DomainsChanged{});
  EXPECT_EQ(changed.recoveryFolders, std::vector<std::string>{"/home/u/Orvane Recovery/Work 2024-05-06"});
  // answerError yields nothing for an answer that carries no error.
  EXPECT_FALSE(answerError(client().send(SignalEnumerator{"q1", "root"})));

  auto identified = client().send(Identify{"/home/u/Orvane/Work/report.pdf"});
  EXPECT_EQ(identified.domain, "q1");
  EXPECT_EQ(identified.item, "item-7");

  // The host's errors come back as the caller would have got them in process.
  auto gone = answerError(client().send(Identify{"/home/u/Orvane/Work/gone"}));
  try {
    std::rethrow_exception(gone);
  } catch (const FileProviderError& error) {
    EXPECT_EQ(error.kind, FileProviderError::Kind::noSuchItem);
  }
  auto refused = answerError(client().send(Action{ControlAction::sendTransfer, {}}));
  try {
    std::rethrow_exception(refused);
  } catch (const DomainControlError& error) {
    EXPECT_EQ(error.kind, DomainControlError::Kind::hostFailed);
    EXPECT_EQ(error.detail, "no paths given");
  }
  // Five sends above, each reaching the handler once, including the two whose answers carried
  // errors.
  EXPECT_EQ(handler->requests().size(), 5u);
}

// The socket never lives under the data folder: with any home both ends find it at a path that fits.
TEST_F(ControlChannelTest, HostAndApplicationMeetOnTheSocketWhateverTheHomesLength) {
  // A 120-character folder name makes a home too long to hold a Unix socket address, so the socket
  // must not be placed under it.
  const fs::path longHome = scratch.path() / std::string(120, 'h');
  const fs::path runtime = scratch.path() / "runtime";
  fs::create_directories(runtime);
  using Env = std::optional<std::string>;
  struct Case {
    const char* name;
    Env orvaneHome, home;
    fs::path expectedFolder;  // empty: a short folder of its own under the runtime folder
  } cases[] = {
      {"a home of usual length", std::nullopt, scratch.path().string(), runtime / "orvane"},
      {"a long home", std::nullopt, longHome.string(), runtime / "orvane"},
      {"a long ORVANE_HOME", longHome.string(), std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets or clears these variables for this case only; XDG_DATA_HOME is cleared in every case.
    testing::ScopedEnvironment env({{"ORVANE_HOME", c.orvaneHome},
                                    {"HOME", c.home},
                                    {"XDG_DATA_HOME", std::nullopt},
                                    {"XDG_RUNTIME_DIR", runtime.string()}});
    const auto places = HostPlaces::forAppGroup(OrvaneIdentifiers::appGroup);
    ASSERT_TRUE(places);
    const fs::path path = places->socketPath();
    if (!c.expectedFolder.empty()) {
      EXPECT_EQ(path, c.expectedFolder / "fp.sock");
    } else {
      // With the long home variable set, the socket's folder under the runtime folder has some
      // other name, so only its parent is checked.
      EXPECT_EQ(path.parent_path().parent_path(), runtime);
    }
    std::unique_ptr<ControlServer> server;
    ASSERT_NO_THROW(server = std::make_unique<ControlServer>(path, handler));
    // The socket's folder must be open to its owner only.
    EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // A second, separately computed HostPlaces must reach the same socket, the way the application
    // finds the host.
    const auto other = HostPlaces::forAppGroup(OrvaneIdentifiers::appGroup);
    EXPECT_NO_THROW(ControlClient(other->socketPath(), 10s).send(DomainsChanged{}));
  }
}

TEST_F(ControlChannelTest, AnotherUsersConnectionIsRefusedAndLogged) {
  log::ScopedCapture capture;
  // The third argument is the uid the server accepts; geteuid() + 1 turns the test's own uid into
  // a stranger.
  ControlServer server(socket(), handler, ::geteuid() + 1);
  try {
    client().send(DomainsChanged{});
    FAIL() << "expected the connection to be closed unanswered";
  } catch (const DomainControlError& error) {
    EXPECT_EQ(error.kind, DomainControlError::Kind::connectionLost);
  }
  EXPECT_TRUE(handler->requests().empty());
  const auto messages = capture.sink().messages();
  ASSERT_EQ(messages.size(), 1u);
  // The single log line must name the uid the connection came from.
  EXPECT_NE(messages[0].find("refused a control connection from uid " + std::to_string(::geteuid())), std::string::npos);
}

TEST_F(ControlChannelTest, StopsWhileAClientHoldsAnIdleConnection) {
  auto server = std::make_unique<ControlServer>(socket(), handler);
  // A raw connection that never sends anything, used to check that the server does not wait on it
  // while stopping.
  FileDescriptor idle = streamSocket();
  const auto address = socketAddress(socket());
  ASSERT_EQ(::connect(idle.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Served once the server has sent its (empty) answer to a request after this one, so the idle
  // connection is surely accepted before the server stops.
  client().send(DomainsChanged{});

  // Stopping runs on another thread, so a hang shows as a failure after 30 seconds instead of
  // blocking the whole run.
  auto stopped = std::async(std::launch::async, [&] { server.reset(); });
  ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready) << "server shutdown hung on an idle client";
  char byte;
  // recv returning 0 means the server closed its end of the connection.
  EXPECT_EQ(::recv(idle.get(), &byte, 1, 0), 0) << "the idle connection was not closed";
  // The socket file must be removed on stop, so the next client finds no host and reports noHost.
  EXPECT_FALSE(fs::exists(socket()));
  try {
    client().send(DomainsChanged{});
    FAIL() << "expected noHost";
  } catch (const DomainControlError& error) {
    EXPECT_EQ(error.kind, DomainControlError::Kind::noHost);
  }
}

TEST_F(ControlChannelTest, AClientGivesUpOnAHostThatDoesNotAnswer) {
  // Holds every identify until released.
  struct StuckHandler final : RecordingHandler {
    Identified identify(const fs::path&) override {
      release.wait();
      return {};
    }
    std::latch release{1};
  };
  auto stuck = std::make_shared<StuckHandler>();
  ControlServer server(socket(), stuck);
  try {
    // A 50 ms client must give up while the handler is still blocked, and report it as
    // hostUnavailable.
    ControlClient(socket(), 50ms).send(Identify{"/x"});
    FAIL() << "expected hostUnavailable";
  } catch (const DomainControlError& error) {
    EXPECT_EQ(error.kind, DomainControlError::Kind::hostUnavailable);
  }
  // Releases the handler so the server can stop when it goes out of scope.
  stuck->release.count_down();
}

TEST_F(ControlChannelTest, OneHostPerUser) {
  // The lock is held for as long as the HostLock lives; a second lock on the same folder must
  // throw hostRunning until the first is destroyed.
  auto first = std::make_unique<HostLock>(scratch.path());
  try {
    HostLock second(scratch.path());
    FAIL() << "a second host took the lock";
  } catch (const DomainControlError& error) {
    EXPECT_EQ(error.kind, DomainControlError::Kind::hostRunning);
    EXPECT_NE(error.detail.find("already running"), std::string::npos);
  }
  first.reset();
  EXPECT_NO_THROW(HostLock again(scratch.path()));
}

}  // namespace
}  // namespace orvane::fileprovider::host
