/*
 * Drives the per-quivel hint socket table through fake transports, a manual clock and a token
 * refresher whose work runs on the global thread pool. The fixture's factory records each quivel's
 * transport, token provider and connect counts, so a test can play connects, events and errors and
 * then read what the table did. Pokes follow the manual clock, quivel events start list refreshes
 * one at a time, and errors refresh the tokens under a per-quivel back-off and reconnect. Because
 * the refresher finishes off the main thread, tests drain the pool and posted events before they
 * check connects or tokens.
 */
#include "app/state/HintSocketTable.h"

#include <QPromise>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <vector>

#include "FakeHintTransport.h"
#include "app/state/SocketIOHintTransport.h"
#include "testing/HintServer.h"
#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

using orvane::test::spinUntil;

// The refresher's work is done and its result has reached the main thread.
void drainRefreshes() {
  // Waiting first lets a refresh finish on its worker before its queued result is delivered on the
  // main thread.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::sendPostedEvents();
}

class HintSocketTableTest : public ::testing::Test {
 protected:
  HintSocketTableTest() {
    orvane::test::qtApplication();
    tokens.save({"access-0", "refresh-0"});
  }
  // The refresh lambda captures this, so a refresh still running on a worker must end before the
  // fixture's members are destroyed.
  ~HintSocketTableTest() override { drainRefreshes(); }

  HintSocketTable::TransportFactory fakes() {
    return [this](const std::string& quivelId, HintSocketTable::TokenProvider provider) {
      // Counts outlive each transport, so a quivel stopped and started again keeps adding to the
      // same connect and disconnect totals.
      auto& c = counts[quivelId];
      if (!c) c = std::make_shared<test::FakeHintTransport::Counts>();
      auto t = std::make_unique<test::FakeHintTransport>(c);
      transports[quivelId] = t.get();
      providers[quivelId] = std::move(provider);
      return t;
    };
  }
  std::function<void()> pokeOf(const std::string& quivelId) {
    return [this, quivelId] { ++pokes[quivelId]; };
  }
  int connects(const std::string& quivelId) { return counts[quivelId] ? counts[quivelId]->connects : 0; }

  std::shared_ptr<orvane::test::ManualAppClock> clock = std::make_shared<orvane::test::ManualAppClock>();
  std::shared_ptr<keychain::InMemorySecureStore> secure = std::make_shared<keychain::InMemorySecureStore>();
  TokenStore tokens{secure};
  std::atomic<int> refreshCalls{0};
  // Each call numbers its pair: the first refresh yields access-1, the second access-2, and the
  // stored access-0 is never returned.
  std::function<AuthResult(const std::string&)> refresh = [this](const std::string&) {
    const int n = ++refreshCalls;
    return AuthResult{{"u1", "u1@example.com"}, {"access-" + std::to_string(n), "refresh-" + std::to_string(n)}};
  };
  std::shared_ptr<TokenRefresher> refresher =
      std::make_shared<TokenRefresher>(tokens, [this](const std::string& token) { return refresh(token); });
  int listRefreshes = 0;
  std::map<std::string, std::shared_ptr<test::FakeHintTransport::Counts>> counts;
  std::map<std::string, test::FakeHintTransport*> transports;  // valid while the quivel is in the table
  std::map<std::string, HintSocketTable::TokenProvider> providers;
  std::map<std::string, int> pokes;
  bool holdListRefreshes = false;  // each refresh then ends when the test finishes its promise
  std::vector<std::shared_ptr<QPromise<void>>> heldListRefreshes;
  // The table is declared last, so it is built after, and destroyed before, the members its
  // callbacks use.
  HintSocketTable table{fakes(), tokens, refresher, clock, [this] {
                          ++listRefreshes;
                          if (!holdListRefreshes) return QtFuture::makeReadyFuture();
                          auto promise = std::make_shared<QPromise<void>>();
                          promise->start();
                          heldListRefreshes.push_back(promise);
                          return promise->future();
                        }};
};

TEST_F(HintSocketTableTest, StartsOneSocketPerQuivelAndStopsOneOrAll) {
  table.start("q1", pokeOf("q1"));
  table.start("q1", pokeOf("q1"));
  EXPECT_EQ(table.size(), 1u);
  // A second start for the same quivel only keeps the socket already there, so connect is called
  // once.
  EXPECT_EQ(connects("q1"), 1) << "a second start keeps the first socket";
  table.stop("unknown");
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(counts["q1"]->disconnects, 0);

  table.start("q2", pokeOf("q2"));
  // Every open socket connects again, which makes each quivel's count 2.
  table.reconnectAll();
  EXPECT_EQ(connects("q1"), 2);
  EXPECT_EQ(connects("q2"), 2);
  table.stop("q1");
  EXPECT_FALSE(table.contains("q1"));
  EXPECT_EQ(counts["q1"]->disconnects, 1);
  table.stopAll();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(counts["q2"]->disconnects, 1);
  // Stopping an empty table disconnects nothing further, so q2 stays at one disconnect.
  table.stopAll();  // on an empty table
  EXPECT_EQ(counts["q2"]->disconnects, 1);
}

TEST_F(HintSocketTableTest, WiresPokesAndQuivelEventsAndAStopCancelsAPendingPoke) {
  table.start("q1", pokeOf("q1"));
  transports["q1"]->playConnect();
  // A connect pokes at once; the file event pokes only once the clock has moved 500 ms.
  EXPECT_EQ(pokes["q1"], 1);
  transports["q1"]->playEvent("file.created");
  clock->advance(500ms);
  EXPECT_EQ(pokes["q1"], 2);
  transports["q1"]->playEvent("quivel.updated");
  transports["q1"]->playEvent("quivel.deleted");
  // Each of quivel.updated and quivel.deleted starts a list refresh; both end at once because they
  // are not held.
  EXPECT_TRUE(spinUntil([&] { return listRefreshes == 2; }));

  const std::function<void()> stops[] = {[&] { table.stop("q1"); }, [&] { table.stopAll(); }};
  for (const auto& stop : stops) {
    table.start("q1", pokeOf("q1"));
    transports["q1"]->playEvent("folder.created");
    // The stop comes before the clock moves, so the poke the folder event scheduled must never
    // fire.
    stop();
    clock->advance(1s);
    EXPECT_EQ(pokes["q1"], 2) << "a stopped socket never pokes";
  }
}

TEST_F(HintSocketTableTest, AFloodOfQuivelEventsRunsOneRefreshAndQueuesOneMore) {
  table.start("q1", pokeOf("q1"));
  table.start("q2", pokeOf("q2"));
  holdListRefreshes = true;
  // Fifty rounds over two quivels give a hundred quivel events while the first refresh is still
  // held.
  for (int i = 0; i < 50; ++i) {
    transports["q1"]->playEvent("quivel.updated");
    transports["q2"]->playEvent(i % 2 ? "quivel.deleted" : "quivel.updated");
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(listRefreshes, 1) << "one at a time";
  heldListRefreshes.at(0)->finish();
  EXPECT_TRUE(spinUntil([&] { return listRefreshes == 2; })) << "what arrived meanwhile is one more";
  heldListRefreshes.at(1)->finish();
  QCoreApplication::processEvents();
  EXPECT_EQ(listRefreshes, 2);

  // A cancelled refresh frees the slot as a finished one does.
  transports["q1"]->playEvent("quivel.updated");
  EXPECT_TRUE(spinUntil([&] { return listRefreshes == 3; }));
  // The held refresh ends cancelled rather than finished; the next event must still start a fourth
  // refresh.
  heldListRefreshes.at(2)->future().cancel();
  heldListRefreshes.at(2)->finish();
  transports["q1"]->playEvent("quivel.updated");
  EXPECT_TRUE(spinUntil([&] { return listRefreshes == 4; }));
  heldListRefreshes.at(3)->finish();
}

TEST_F(HintSocketTableTest, TokenProviderReadsTheStoreEachTime) {
  table.start("q1", pokeOf("q1"));
  EXPECT_EQ(providers["q1"](), "access-0");
  tokens.save({"access-9", "refresh-9"});
  EXPECT_EQ(providers["q1"](), "access-9");
  tokens.clear();
  EXPECT_EQ(providers["q1"](), std::nullopt);
  secure->set("not json", std::string(TokenStore::tokenPairKey));
  // Text that is not a token pair, written under the store's key, makes the provider return no
  // token rather than fail.
  EXPECT_EQ(providers["q1"](), std::nullopt) << "an unreadable store sends no token";
}

TEST_F(HintSocketTableTest, ErrorsRefreshWithAPerQuivelBackOffOnTheContinuousClock) {
  table.start("q1", pokeOf("q1"));
  table.start("q2", pokeOf("q2"));
  struct Step {
    const char* quivel;
    std::chrono::seconds after;   // since the previous step, on the continuous clock
    std::chrono::hours wallJump;  // the user sets the wall clock
    bool refreshes;
  };
  const Step steps[] = {
      {"q1", 0s, 0h, true},
      {"q1", 3s, 0h, false},
      {"q2", 0s, 0h, true},  // another quivel is judged on its own
      {"q1", 2s, -24h, true},  // 5 s after the first refresh; a wall clock set back changes nothing
      {"q1", 7s, 0h, false},
      {"q1", 1s, 48h, true},  // 8 s; nor does one set forward
      {"q1", 121s, 0h, true},  // the run starts over
  };
  // Starting q1 connected it once; after that, only a refresh for q1 adds a connect.
  int expectedConnects = 1;
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.quivel) + " after " + std::to_string(s.after.count()) + " s");
    clock->advance(s.after);
    clock->setWall(clock->wallNow() + s.wallJump);
    const auto before = table.backoff().entry(s.quivel);
    transports[s.quivel]->playError();
    const auto after = table.backoff().entry(s.quivel);
    ASSERT_TRUE(after);
    // A step refreshes when q1's entry changed and its last attempt is stamped with the current
    // boot time; a declined step leaves the entry as it was.
    EXPECT_EQ(after->lastAttemptAt == clock->bootNow() && after != before, s.refreshes);
    drainRefreshes();
    if (std::string(s.quivel) == "q1" && s.refreshes) ++expectedConnects;
    EXPECT_EQ(connects("q1"), expectedConnects) << "each refresh reconnects, nothing else does";
  }
  // The last error comes 121 s after the refresh at 8 s, so the run starts over at one attempt.
  EXPECT_EQ(table.backoff().entry("q1")->attempts, 1);
}

TEST_F(HintSocketTableTest, AFailedRefreshOrOneEndingAfterTheStopReconnectsNothing) {
  table.start("q1", pokeOf("q1"));
  // Every refresh now throws, so the error below must leave the socket unconnected again.
  refresh = [](const std::string&) -> AuthResult { throw DesktopAuthError::invalidResponse(); };
  transports["q1"]->playError();
  drainRefreshes();
  EXPECT_EQ(connects("q1"), 1);

  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<bool> entered{false};
  refresh = [&](const std::string&) {
    entered = true;
    opened.wait();
    return AuthResult{{"u1", "u1@example.com"}, {"access-late", "refresh-late"}};
  };
  // The failed refresh counted as the first attempt; 4 s is the wait after one, so the next error
  // proceeds.
  clock->advance(4s);
  transports["q1"]->playError();
  ASSERT_TRUE(spinUntil([&] { return entered.load(); }));
  // The stop lands while the refresh is blocked on the worker, so its late result must not
  // reconnect a socket that is gone.
  table.stop("q1");
  gate.set_value();
  drainRefreshes();
  EXPECT_EQ(connects("q1"), 1);
  // The refreshed pair is still saved to the store even though nothing reconnects.
  EXPECT_EQ(tokens.load()->accessToken, "access-late");
}

TEST(HintSocketTableLive, ARefreshReconnectsWithTheNewToken) {
  orvane::test::HintServer server(100, 100);
  // The server accepts only the new access token, so the first handshake with the stored one fails
  // and must lead to a refresh.
  server.requireToken("access-new");
  auto secure = std::make_shared<keychain::InMemorySecureStore>();
  TokenStore tokens{secure};
  tokens.save({"access-old", "refresh-old"});
  auto refresher = std::make_shared<TokenRefresher>(tokens, [](const std::string&) {
    return AuthResult{{"u1", "u1@example.com"}, {"access-new", "refresh-new"}};
  });
  auto clock = std::make_shared<orvane::test::ManualAppClock>();
  int pokes = 0;
  {
    HintSocketTable table(OrvaneEnvironment::custom(server.baseURL(), *url::URL::parse("http://127.0.0.1:1")), tokens,
                          refresher, clock, [] { return QtFuture::makeReadyFuture(); });
    table.start("q1", [&] { ++pokes; });
    ASSERT_TRUE(server.waitFor([&] { return server.joins() == 1 && pokes == 1; }));
    // Two handshakes: one with the old token, then one after the refresh with the new token, which
    // joins and pokes.
    ASSERT_EQ(server.handshakes().size(), 2u);
    EXPECT_EQ(server.handshakes()[0].header("Authorization"), "Bearer access-old");
    EXPECT_EQ(server.handshakes()[1].header("Authorization"), "Bearer access-new");
    drainRefreshes();
  }
  // Leaving the scope destroys the table, which must close the socket on the server.
  EXPECT_TRUE(server.waitFor([&] { return server.connected() == 0; }));
}

}  // namespace
}  // namespace orvane::app
