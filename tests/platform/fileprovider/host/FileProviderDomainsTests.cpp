/*
 * Runs the same domain scenarios against the in-memory fake and against the system registry, and
 * checks that both list the same domains afterwards. The system registry sends control requests
 * over a socket to a ControlServer, which answers through a RecordingHandler; for that side the
 * tests also check the exact request sequence the handler saw. The parameterized fixture builds
 * either side through make(). For the system side, the server has to exist before the
 * SystemDomainManagement that connects to it. The later tests cover stopping: a stop ends a
 * caller's wait but not the host's work, and the fake's hold, release and scripted-failure hooks
 * reproduce the same orderings.
 */
#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "platform/concurrency/Cancellation.h"
#include "platform/fileprovider/FileProviderDomainsError.h"
#include "platform/fileprovider/host/ControlServer.h"
#include "platform/fileprovider/host/SystemFileProviderDomains.h"
#include "testing/FakeFileProviderDomains.h"
#include "tests/platform/container/ScratchHome.h"
#include "tests/platform/fileprovider/host/RecordingHandler.h"

namespace orvane::fileprovider::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ErrorKind = FileProviderError::Kind;

// The host's answer to a removal waits until the test opens the gate.
class GatedHandler : public RecordingHandler {
 public:
  // Counts entered down first and then blocks until the test opens the gate, so the test can stop
  // the caller while its request is known to be inside the host. Only after the gate opens does it
  // record and answer as a RecordingHandler does.
  std::vector<fs::path> domainRemoved(const DomainIdentifier& domain) override {
    entered.count_down();
    gate.wait();
    return RecordingHandler::domainRemoved(domain);
  }
  // Both latches start at 1, so each one opens with a single count_down and then stays open.
  std::latch entered{1};
  std::latch gate{1};
};

// The bool parameter picks the side: false builds the fake and true builds the system registry,
// named Fake and Real by the instantiation below.
class FileProviderDomainsTest : public ::testing::TestWithParam<bool> {
 protected:
  bool real() const { return GetParam(); }
  // The socket lives here, and so does the handler's registry when it is seeded.
  fs::path folder() const { return scratch.path() / "FileProvider"; }
  // The root that user-visible folders go under; after the rename, q1's folder is expected at
  // mounts() / "Work 2".
  fs::path mounts() const { return scratch.path() / "Orvane"; }

  // The real one talks to a host already listening; it is never started here.
  std::shared_ptr<FileProviderDomains> make(std::shared_ptr<ControlHandler> handler) {
    // The fake keeps its domains in memory and needs only the mount root, so no socket or server
    // is created.
    if (!real()) return std::make_shared<orvane::test::FakeFileProviderDomains>(mounts());
    fs::create_directories(folder());
    // The cast must come before the handler is moved into the server below, because the moved-from
    // pointer would be empty; only a RecordingHandler has a registry to seed.
    if (auto recording = std::dynamic_pointer_cast<RecordingHandler>(handler)) {
      recording->registry.emplace(folder(), mounts());
    }
    host = std::make_unique<ControlServer>(folder() / "fp.sock", std::move(handler));
    // The start callback throws, so any attempt to start a host fails the test instead of
    // launching something.
    auto management = std::make_shared<SystemDomainManagement>(SystemDomainManagement::Settings{
        folder(), folder() / "fp.sock", mounts(), [] { throw std::logic_error("the host was started again"); }, 30s, 30s});
    return std::make_shared<SystemFileProviderDomains>(management);
  }

  testing::ScratchDirectory scratch;
  std::unique_ptr<ControlServer> host;  // last: stopped before the rest goes
};

TEST_P(FileProviderDomainsTest, AddsRenamesSignalsAndRemoves) {
  auto handler = std::make_shared<RecordingHandler>();
  auto domains = make(handler);

  // Adding q1 again under a new name renames it in place: the list keeps two entries in insertion
  // order, and the folder follows the new name.
  domains->add({"q1", "Work"}, {});
  domains->add({"q2", "Home"}, {});
  domains->add({"q1", "Work 2"}, {});
  EXPECT_EQ(domains->list({}), (std::vector<Domain>{{"q1", "Work 2"}, {"q2", "Home"}}));
  EXPECT_EQ(domains->userVisibleFolder("q1", {}), mounts() / "Work 2");

  domains->signalEnumerator("q1", std::string(rootContainer), {});
  domains->signalEnumerator("q1", std::string(workingSet), {});
  domains->signalErrorResolved("q1", ErrorKind::notAuthenticated, {});
  domains->signalErrorResolved("q1", ErrorKind::insufficientQuota, {});

  domains->remove({"q1", "Work 2"}, {});
  EXPECT_EQ(domains->list({}), (std::vector<Domain>{{"q2", "Home"}}));

  if (real()) {
    // Every add, the rename included, reaches the host only as a bare DomainsChanged, while the
    // removal names its id; each error kind arrives as an error domain and code pair.
    const std::vector<ControlRequest> expected{
        DomainsChanged{},
        DomainsChanged{},
        DomainsChanged{},
        SignalEnumerator{"q1", std::string(rootContainer)},
        SignalEnumerator{"q1", std::string(workingSet)},
        SignalErrorResolved{"q1", {"NSFileProviderErrorDomain", -1000}},
        SignalErrorResolved{"q1", {"NSFileProviderErrorDomain", -1003}},
        DomainsChanged{"q1"},
    };
    EXPECT_EQ(handler->requests(), expected);
  }
}

// A removal that fails leaves the domain listed, in the fake as in the real one (whose host takes
// the entry off only once the unsent files are safe), so the application plans it again.
TEST_P(FileProviderDomainsTest, AFailedRemovalStaysListedSoItIsPlannedAgain) {
  auto handler = std::make_shared<RecordingHandler>();
  auto domains = make(handler);
  domains->add({"q1", "Work"}, {});
  if (real()) {
    // The host refuses the removal, so the system side throws and keeps q1 listed.
    handler->failRemovals = true;
  } else {
    const DomainControlError refused(DomainControlError::Kind::recoveryFailed, "a file could not be moved");
    using Fake = orvane::test::FakeFileProviderDomains;
    // The static_cast is valid only because real() is false here, so make() returned the fake;
    // failNext scripts a single failure, so the retry below succeeds without undoing it.
    static_cast<Fake&>(*domains).failNext(Fake::Operation::remove, std::make_exception_ptr(refused));
  }
  EXPECT_ANY_THROW(domains->remove({"q1", "Work"}, {}));
  EXPECT_EQ(domains->list({}), (std::vector<Domain>{{"q1", "Work"}}));

  // Only the host reads this flag; on the fake side, clearing it has no effect.
  handler->failRemovals = false;
  EXPECT_NO_THROW(domains->remove({"q1", "Work"}, {}));
  EXPECT_EQ(domains->list({}), std::vector<Domain>{});
}

// A domain the registry does not have fails with unknownDomain, and a stop that was already
// requested makes every operation throw CancellationError before anything changes.
TEST_P(FileProviderDomainsTest, CallsOnAnUnknownDomainOrAfterAStopFail) {
  auto handler = std::make_shared<RecordingHandler>();
  auto domains = make(handler);
  domains->add({"q1", "Work"}, {});
  std::stop_source stopped;
  stopped.request_stop();

  struct Case {
    std::string name;
    std::function<void(std::stop_token)> call;
  } unknown[] = {
      {"signalEnumerator", [&](auto stop) { domains->signalEnumerator("q9", "item", stop); }},
      {"signalErrorResolved", [&](auto stop) { domains->signalErrorResolved("q9", ErrorKind::notAuthenticated, stop); }},
      {"userVisibleFolder", [&](auto stop) { domains->userVisibleFolder("q9", stop); }},
  };
  // Only FileProviderDomainsError is caught, so any other exception escapes the loop and fails the
  // test.
  for (auto& c : unknown) {
    SCOPED_TRACE(c.name);
    try {
      c.call({});
      ADD_FAILURE() << "no error";
    } catch (const FileProviderDomainsError& error) {
      EXPECT_EQ(error.kind, FileProviderDomainsError::Kind::unknownDomain);
    }
  }

  Case afterStop[] = {
      {"add", [&](auto stop) { domains->add({"q2", "Home"}, stop); }},
      {"remove", [&](auto stop) { domains->remove({"q1", "Work"}, stop); }},
      {"list", [&](auto stop) { domains->list(stop); }},
      {"signalEnumerator", [&](auto stop) { domains->signalEnumerator("q1", "item", stop); }},
      {"signalErrorResolved", [&](auto stop) { domains->signalErrorResolved("q1", ErrorKind::notAuthenticated, stop); }},
      {"userVisibleFolder", [&](auto stop) { domains->userVisibleFolder("q1", stop); }},
  };
  for (auto& c : afterStop) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.call(stopped.get_token()), CancellationError);
  }
  EXPECT_EQ(domains->list({}), (std::vector<Domain>{{"q1", "Work"}})) << "a stopped call changed something";
  if (real()) {
    // Only the setup add reached the host; none of the stopped calls sent a request.
    EXPECT_EQ(handler->requests(), std::vector<ControlRequest>{DomainsChanged{}});
  }
}

// The name generator turns the bool into "Fake" or "Real" in the test names.
INSTANTIATE_TEST_SUITE_P(FakeAndReal, FileProviderDomainsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Real" : "Fake"; });

// The handler here has no seeded registry and the start callback does nothing. The removal result
// passes through, unchanged, the recovery folder the RecordingHandler puts in its answer.
TEST(SystemFileProviderDomains, TheRemovalNamesTheRecoveryFolderOfTheHostsAnswer) {
  testing::ScratchDirectory scratch;
  ControlServer host(scratch.path() / "fp.sock", std::make_shared<RecordingHandler>());
  SystemFileProviderDomains domains(std::make_shared<SystemDomainManagement>(
      SystemDomainManagement::Settings{scratch.path(), scratch.path() / "fp.sock", scratch.path() / "Orvane", [] {}, 30s, 30s}));
  domains.add({"q1", "Work"}, {});

  EXPECT_EQ(domains.remove({"q1", "Work"}, {}).recoveryFolders,
            std::vector<fs::path>{"/home/u/Orvane Recovery/Work 2024-05-06"});
}

TEST(SystemFileProviderDomains, AStopEndsTheWaitAndTheRemovalStillGoesOn) {
  testing::ScratchDirectory scratch;
  auto handler = std::make_shared<GatedHandler>();
  ControlServer host(scratch.path() / "fp.sock", handler);
  SystemFileProviderDomains domains(std::make_shared<SystemDomainManagement>(
      SystemDomainManagement::Settings{scratch.path(), scratch.path() / "fp.sock", scratch.path() / "Orvane", [] {}, 30s, 30s}));

  std::stop_source stop;
  // q1 was never added; the removal still goes to the host, and the empty list afterwards shows
  // that nothing was left behind.
  auto removal = std::async(std::launch::async, [&] { return domains.remove({"q1", "Work"}, stop.get_token()); });
  // Waits until the request is inside the host, so that the stop arrives mid-wait and not before
  // the request is sent.
  handler->entered.wait();
  stop.request_stop();
  EXPECT_THROW(removal.get(), CancellationError);

  // After the gate opens, the host finishes the given-up removal; the list call that follows would
  // block if the caller's queue had not moved past it.
  handler->gate.count_down();
  EXPECT_EQ(domains.list({}), std::vector<Domain>{}) << "the queue is stuck after a call was given up";
  // The host saw exactly one request, the removal, even though its caller had stopped.
  EXPECT_EQ(handler->requests(), std::vector<ControlRequest>{DomainsChanged{"q1"}});
}

// Each failNext scripts one failure for one operation. calls() logs every call, including failed
// and stopped ones, as the expected log at the end shows.
TEST(FakeFileProviderDomains, ScriptedFailuresChangeNothingAndHeldRemovalsEndOnRelease) {
  orvane::test::FakeFileProviderDomains domains;
  using Operation = orvane::test::FakeFileProviderDomains::Operation;
  const auto refused = std::make_exception_ptr(FileProviderError::serverUnreachable());
  domains.setDomains({{"q1", "Work"}});
  domains.failNext(Operation::add, refused);
  domains.failNext(Operation::remove, refused);
  EXPECT_THROW(domains.add({"q2", "Home"}, {}), FileProviderError);
  EXPECT_THROW(domains.remove({"q1", "Work"}, {}), FileProviderError);
  EXPECT_EQ(domains.domains(), (std::vector<Domain>{{"q1", "Work"}}));

  domains.holdRemovals();
  domains.setRecoveryFolder("q1", "/home/u/Orvane Recovery/Work");
  auto first = std::async(std::launch::async, [&] { return domains.remove({"q1", "Work"}, {}); });
  // waitForHeldRemovals(n) is true once n removals are parked; ASSERT ends the test if the fake
  // never reaches that count.
  ASSERT_TRUE(domains.waitForHeldRemovals(1));
  std::stop_source stop;
  auto second = std::async(std::launch::async, [&] { return domains.remove({"q1", ""}, stop.get_token()); });
  ASSERT_TRUE(domains.waitForHeldRemovals(2));
  stop.request_stop();
  EXPECT_THROW(second.get(), CancellationError);
  // Only the stopped removal has ended, and it ended without effect; q1 is still listed while the
  // first removal waits.
  EXPECT_EQ(domains.domains().size(), 1u) << "a held removal took effect";

  domains.add({"q3", "Old"}, {});
  auto third = std::async(std::launch::async, [&] { return domains.remove({"q3", "Old"}, {}); });
  ASSERT_TRUE(domains.waitForHeldRemovals(3));
  // q3 is re-added under a new name while its removal is held. After release the list must keep q3
  // as New, so the held removal cannot drop the newer entry.
  domains.add({"q3", "New"}, {});

  domains.releaseRemovals();
  EXPECT_EQ(first.get().recoveryFolders, std::vector<fs::path>{"/home/u/Orvane Recovery/Work"});
  third.get();
  EXPECT_EQ(domains.domains(), (std::vector<Domain>{{"q3", "New"}})) << "a removal undid a later add";
  EXPECT_EQ(domains.calls(), (std::vector<std::string>{"add q2 Home", "remove q1 Work", "remove q1 Work", "remove q1 ",
                                                       "add q3 Old", "remove q3 Old", "add q3 New"}));
}

// While adds are held, nothing is listed; a stopped held add never takes effect, and releaseAdds
// both applies the others and ends holding.
TEST(FakeFileProviderDomains, HeldAddsTakeEffectOnReleaseAndAStoppedOneNever) {
  orvane::test::FakeFileProviderDomains domains;
  domains.holdAdds();
  auto first = std::async(std::launch::async, [&] { domains.add({"q1", "Work"}, {}); });
  ASSERT_TRUE(domains.waitForHeldAdds(1));
  std::stop_source stop;
  auto second = std::async(std::launch::async, [&] { domains.add({"q2", "Home"}, stop.get_token()); });
  ASSERT_TRUE(domains.waitForHeldAdds(2));
  EXPECT_TRUE(domains.domains().empty()) << "not before the release";
  stop.request_stop();
  EXPECT_THROW(second.get(), CancellationError);
  domains.releaseAdds();
  first.get();
  EXPECT_EQ(domains.domains(), (std::vector<Domain>{{"q1", "Work"}}));
  domains.add({"q3", "Later"}, {});  // no longer held
  EXPECT_EQ(domains.domains().size(), 2u);
}

}  // namespace
}  // namespace orvane::fileprovider::host
