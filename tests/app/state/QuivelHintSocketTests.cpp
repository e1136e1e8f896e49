/*
 * Tests how QuivelHintSocket turns hint events into actions. classifyHintEvent maps event names. A
 * fixture wires a FakeHintTransport's connect, event and error callbacks into the socket, so each
 * test can play transport traffic and advance a manual clock. Pokes are recorded at the clock's
 * boot time, so tests check both how many arrive and when. A connect pokes at once and change
 * hints wait 500 ms after the last one. Quivel events call their own callbacks with no timer, and
 * every error reaches onAuthError.
 */
#include "app/state/QuivelHintSocket.h"

#include <gtest/gtest.h>

#include <vector>

#include "FakeHintTransport.h"
#include "testing/ManualAppClock.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

// Exact names are case-sensitive and match whole: "quivel.updated.extra" is ignored. Change hints
// need their prefix with its dot, and the bare prefix "file." alone qualifies. "file",
// "folders.moved" and the empty name are ignored.
TEST(QuivelHintSocket, ClassifiesExactNamesThenPrefixesWithTheirDot) {
  const std::pair<const char*, HintEventAction> cases[] = {
      {"quivel.updated", HintEventAction::quivelUpdated},
      {"quivel.deleted", HintEventAction::quivelDeleted},
      {"quivel.updated.extra", HintEventAction::ignore},
      {"Quivel.updated", HintEventAction::ignore},
      {"quivel.Deleted", HintEventAction::ignore},
      {"quivel.created", HintEventAction::ignore},
      {"file.created", HintEventAction::debouncedPoke},
      {"file-version.created", HintEventAction::debouncedPoke},
      {"folder.moved", HintEventAction::debouncedPoke},
      {"workspace.renamed", HintEventAction::debouncedPoke},
      {"file.", HintEventAction::debouncedPoke},  // the bare prefix
      {"workspace.", HintEventAction::debouncedPoke},
      {"file", HintEventAction::ignore},  // a prefix without its dot
      {"filecreated", HintEventAction::ignore},
      {"folders.moved", HintEventAction::ignore},
      {"workspace", HintEventAction::ignore},
      {"File.created", HintEventAction::ignore},
      {"connect", HintEventAction::ignore},
      {"", HintEventAction::ignore},
  };
  for (const auto& [name, action] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(classifyHintEvent(name), action);
  }
}

struct QuivelHintSocketEvents : ::testing::Test {
  QuivelHintSocketEvents() {
    // The raw pointer is taken before ownership moves into the socket, so the fixture can still
    // drive the transport. It stays valid only while socket lives.
    auto t = std::make_unique<test::FakeHintTransport>();
    transport = t.get();
    socket = std::make_unique<QuivelHintSocket>(
        "q1", std::move(t),
        QuivelHintSocket::Callbacks{.poke = [this] { pokes.push_back(clock->bootNow()); },
                                    .onQuivelUpdated = [this] { ++updated; },
                                    .onQuivelDeleted = [this] { ++deleted; },
                                    .onAuthError = [this] { ++authErrors; }},
        clock);
    // These callbacks call into socket, so they are set only after socket has been built.
    transport->onConnect = [this] { socket->handleConnect(); };
    transport->onEvent = [this](const std::string& n, const std::optional<json::Value>& p) { socket->handleEvent(n, p); };
    transport->onError = [this] { socket->handleError(); };
  }

  std::shared_ptr<orvane::test::ManualAppClock> clock = std::make_shared<orvane::test::ManualAppClock>();
  test::FakeHintTransport* transport = nullptr;
  std::unique_ptr<QuivelHintSocket> socket;
  std::vector<BootClock::time_point> pokes;
  int updated = 0;
  int deleted = 0;
  int authErrors = 0;
};

TEST_F(QuivelHintSocketEvents, AConnectPokesOnceAtOnce) {
  transport->playConnect();
  clock->advance(10s);
  EXPECT_EQ(pokes.size(), 1u);
}

// Five hints land at 0, 100, 200, 300 and 400 ms, and each one restarts the wait. So there is
// nothing at last+499 ms and exactly one poke at last+500 ms.
TEST_F(QuivelHintSocketEvents, ABurstOfChangeHintsPokesOnceHalfASecondAfterTheLast) {
  for (int i = 0; i < 5; ++i) {
    if (i > 0) clock->advance(100ms);
    transport->playEvent(i % 2 ? "folder.created" : "file.updated");
  }
  const auto last = clock->bootNow();
  clock->advance(499ms);
  EXPECT_TRUE(pokes.empty());
  clock->advance(10s);
  EXPECT_EQ(pokes, (std::vector{last + 500ms}));
}

// The connect pokes at connectedAt. The debounce started 200 ms earlier must then add no second
// poke in the following 10 s.
TEST_F(QuivelHintSocketEvents, AConnectDuringTheDebounceCancelsItAndPokesAtOnce) {
  transport->playEvent("file.created");
  clock->advance(200ms);
  const auto connectedAt = clock->bootNow();
  transport->playConnect();
  clock->advance(10s);
  EXPECT_EQ(pokes, (std::vector{connectedAt}));
}

TEST_F(QuivelHintSocketEvents, QuivelEventsActAtOnceAndOthersNothing) {
  transport->playEvent("quivel.updated");
  transport->playEvent("quivel.deleted");
  transport->playEvent("quivel.deleted");
  transport->playEvent("something.else");
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(deleted, 2);
  // No timer is pending, so the quivel events act synchronously. "something.else" is ignored.
  EXPECT_EQ(clock->pendingTimers(), 0u) << "no debounce for quivel events";
  clock->advance(10s);
  EXPECT_TRUE(pokes.empty());
}

TEST_F(QuivelHintSocketEvents, EveryErrorReachesOnAuthError) {
  for (int i = 0; i < 3; ++i) transport->playError();
  EXPECT_EQ(authErrors, 3);
}

// A debounce is pending when the socket is destroyed, yet 10 s later nothing has poked.
TEST_F(QuivelHintSocketEvents, ADestroyedSocketNeverPokes) {
  transport->playEvent("file.created");
  socket.reset();
  clock->advance(10s);
  EXPECT_TRUE(pokes.empty());
}

}  // namespace
}  // namespace orvane::app
