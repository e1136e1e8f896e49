/*
 * Tests how dropped paths become MountRef items from the mirrored database. mountRef looks up an
 * item by id and domain. resolveMount asks a lookup for a path's identifiers and then reads the
 * database. resolveMounts does this for many paths at once, with a timeout measured on an injected
 * clock. The fixture fills the database with two domains and items of several kinds and states.
 * The asynchronous tests answer lookups by hand, spin the Qt event loop and advance a manual
 * clock, then check that results keep input order and arrive in a single callback.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/transfer/MountRef.h"
#include "app/transfer/MountResolution.h"
#include "platform/fileprovider/Domain.h"
#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"
#include "tests/kit/sync/DatabaseFixture.h"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using test::makeItem;

class MountResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApplication();
    db->upsertDomain("q1", "one", "Quivel One");
    db->upsertDomain("q2", "two", "Quivel Two");
    auto file = makeItem("f1", "q1", "d1", "file", "Report.pdf");
    // A ref must show finderName, not the name, and the 1536.9 size must come back truncated to
    // 1536.
    file.finderName = "Report (2).pdf";
    file.size = 1536.9;
    auto unsized = makeItem("f2", "q1", "d1");
    unsized.size = std::nullopt;
    auto trashed = makeItem("t1", "q1", "d1");
    // t1 carries a trashedAt value and is expected to give no ref.
    trashed.trashedAt = "2026-01-02T00:00:00Z";
    // x1 belongs to q3, which is never upserted, and o1 to q2, so neither resolves when looked up
    // under q1.
    test::putItems(*db, {makeItem("w1", "q1", std::nullopt, "workspace", "Team"),
                         makeItem("d1", "q1", "w1", "folder", "Plans"), file, unsized, trashed,
                         makeItem("c1", "q1", "d1", "canvas"), makeItem("o1", "q2", std::nullopt, "folder"),
                         makeItem("x1", "q3", std::nullopt)});
  }

  test::DatabaseFixture fixture;
  // Ownership moves out of the fixture, which is declared first so it exists when this member is
  // initialised.
  std::shared_ptr<SyncDatabase> db = std::move(fixture.db);
};

TEST_F(MountResolutionTest, OnlyLiveItemsOfAKnownDomainBecomeRefs) {
  struct Case {
    const char* name;
    std::string item;
    std::string domain;
    std::optional<MountRef> ref;
  };
  const Case cases[] = {
      {"file: Finder name, size truncated", "f1", "q1", MountRef{"f1", false, "Report (2).pdf", 1536}},
      {"file without size", "f2", "q1", MountRef{"f2", false, "f2", std::nullopt}},
      {"folder", "d1", "q1", MountRef{"d1", true, "Plans", std::nullopt}},
      {"workspace", "w1", "q1", MountRef{"w1", true, "Team", std::nullopt}},
      {"trashed", "t1", "q1", std::nullopt},
      {"entity without a draft kind", "c1", "q1", std::nullopt},
      {"item of another domain", "o1", "q1", std::nullopt},
      {"domain the mirror does not know", "x1", "q3", std::nullopt},
      {"unknown item", "nope", "q1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mountRef(c.item, c.domain, *db), c.ref);
  }
}

TEST_F(MountResolutionTest, ALookupWithoutBothIdentifiersOrWithAnErrorGivesNone) {
  // The system's domain management: answers "f1" in "q1", with or without each part and an error.
  struct Domains final : fileprovider::DomainManagement {
    std::optional<std::string> item, domain;
    std::exception_ptr error;
    std::shared_ptr<fileprovider::DomainManager> manager(const fileprovider::Domain&) override { return nullptr; }
    void add(const fileprovider::Domain&, fileprovider::ManagerCompletion) override {}
    void remove(const fileprovider::Domain&, fileprovider::ManagerCompletion) override {}
    void getDomains(std::function<void(std::vector<fileprovider::Domain>, std::exception_ptr)>) override {}
    void getIdentifierForUserVisibleFile(
        const std::filesystem::path&,
        std::function<void(std::optional<std::string>, std::optional<std::string>, std::exception_ptr)> done) override {
      done(item, domain, error);
    }
  };
  struct Case {
    const char* name;
    std::optional<std::string> item, domain;
    std::exception_ptr error;
    bool found;
  };
  const Case cases[] = {
      {"both", "f1", "q1", nullptr, true},
      {"no domain", "f1", std::nullopt, nullptr, false},
      {"no item", std::nullopt, "q1", nullptr, false},
      {"error", "f1", "q1", std::make_exception_ptr(std::runtime_error("no provider")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh fake, so no error carries over from one case to the next.
    auto domains = std::make_shared<Domains>();
    domains->item = c.item;
    domains->domain = c.domain;
    domains->error = c.error;
    // lookupThrough adapts the domain management into a MountIdentifierLookup. A ref is only
    // expected when both identifiers arrive with no error.
    EXPECT_EQ(resolveMount(lookupThrough(domains), db.get(), "/mnt/x", {}).has_value(), c.found);
  }
  // Without a database, resolveMount must give none without ever calling the lookup; ADD_FAILURE
  // flags any call.
  MountIdentifierLookup never = [](const auto&, auto) { ADD_FAILURE() << "asked without a database"; };
  EXPECT_EQ(resolveMount(never, nullptr, "/mnt/x", {}), std::nullopt);
}

// Lookups that answer at once, from another thread, or never, resolved together.
TEST_F(MountResolutionTest, ADropKeepsItsOrderAndALookupThatOutlastsTheTimeoutCountsAsLocal) {
  test::ManualAppClock clock;
  QObject context;
  std::mutex mutex;  // guards held and threads
  std::function<void(std::optional<std::string>, std::optional<std::string>)> held;
  std::atomic<int> asked{0};
  std::vector<std::jthread> threads;
  // Each path behaves differently. /m/report answers at once on the calling thread and /m/plans
  // from a new thread. /m/slow keeps its completion and never answers in time. /home/local.txt
  // answers with no identifiers and so stays local.
  MountIdentifierLookup lookup = [&](const std::filesystem::path& path, auto completion) {
    ++asked;
    if (path == "/m/report") completion("f1", "q1");
    if (path == "/m/plans") {
      std::lock_guard lock(mutex);
      // The jthreads stored in threads are joined when the vector is destroyed at the end of the
      // test.
      threads.emplace_back([completion] { completion("d1", "q1"); });
    }
    if (path == "/m/slow") {
      std::lock_guard lock(mutex);
      held = completion;
    }
    if (path == "/home/local.txt") completion(std::nullopt, std::nullopt);
  };
  std::optional<std::vector<std::optional<MountRef>>> result;
  int calls = 0;
  // The slow path comes first, so the expected vector shows that results follow input order, not
  // the order of the answers.
  resolveMounts(&context, clock, lookup, db, {"/m/slow", "/home/local.txt", "/m/report", "/m/plans"}, 1500ms, {},
                [&](auto refs) {
                  ++calls;
                  result = std::move(refs);
                });
  // Waits until all four lookups were asked and the slow one has stored its completion.
  ASSERT_TRUE(test::spinUntil([&] {
    std::lock_guard lock(mutex);
    return asked == 4 && held != nullptr;
  }));
  // The three answers are in once their timers are gone.
  ASSERT_TRUE(test::spinUntil([&] { return clock.pendingTimers() == 1; }));
  // 1499ms leaves the last timer one millisecond short of 1500ms, so no result may exist yet; the
  // next 1ms fires it.
  clock.advance(1499ms);
  EXPECT_FALSE(result);
  clock.advance(1ms);
  ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
  // The timed-out slow path gives nullopt, just like the local one.
  const std::vector<std::optional<MountRef>> expected = {
      std::nullopt, std::nullopt, MountRef{"f1", false, "Report (2).pdf", 1536}, MountRef{"d1", true, "Plans", {}}};
  EXPECT_EQ(*result, expected);
  // The late answer is dropped.
  {
    std::lock_guard lock(mutex);
    // Answering after the timeout must neither call the callback again nor leave timers behind.
    held("w1", "q1");
  }
  // Delivers anything the late answer posted before calls is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(MountResolutionTest, AStopRequestEndsTheWaits) {
  test::ManualAppClock clock;
  QObject context;
  std::stop_source stop;
  std::atomic<int> asked{0};
  // Neither lookup ever answers, and the clock is never advanced. Only the stop request can end
  // the waits, and each path then gives nullopt.
  MountIdentifierLookup never = [&](const auto&, auto) { ++asked; };
  std::optional<std::vector<std::optional<MountRef>>> result;
  resolveMounts(&context, clock, never, db, {"/m/a", "/m/b"}, 1500ms, stop.get_token(),
                [&](auto refs) { result = std::move(refs); });
  ASSERT_TRUE(test::spinUntil([&] { return asked == 2; }));
  stop.request_stop();
  ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, (std::vector<std::optional<MountRef>>{std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace orvane::app
