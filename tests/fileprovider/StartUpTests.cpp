/*
 * Tests extension start-up and network-path recovery through ExtensionFixture's test host. When
 * the sync database cannot open, either because ORVANE_HOME is unset or because the database path
 * is a directory, every request that needs the database fails with cannotSynchronize for that
 * instance's life, while the root item still answers. Only a relaunch gives a different answer. It
 * also checks that instances in one process share one API client but each has its own database. It
 * checks that a path recovery sends an errorResolved signal and then a working-set enumerator
 * signal, and that invalidate cancels the monitor.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/log/Log.h"
#include "tests/fileprovider/ExtensionExpectations.h"
#include "tests/fileprovider/ExtensionFixture.h"

namespace orvane::test {
namespace {

namespace fp = fileprovider;
using fp::host::Signal;
using network::PathStatus;

// Every entry that needs the database answers cannotSynchronize; the root needs none.
void expectEveryDatabaseEntryRefused(fp::host::TestHost& host) {
  EXPECT_EQ(fp::errorIdentity(host.item("q1", "f1").error), cannotSynchronize);
  EXPECT_EQ(fp::errorIdentity(host.fetchContents("q1", "f1").error), cannotSynchronize);
  // Enumerating even the root container is refused; only the root item lookup below answers.
  for (auto container : {fp::rootContainer, fp::workingSet, fp::trashContainer, std::string_view("w1")}) {
    SCOPED_TRACE(container);
    EXPECT_EQ(fp::errorIdentity(host.enumerateItems("q1", std::string(container)).error), cannotSynchronize);
  }
  auto root = host.item("q1", std::string(fp::rootContainer));
  EXPECT_EQ(root.error, nullptr);
  ASSERT_TRUE(root.item);
  // With no database open, the root item is named after the domain identifier "q1".
  EXPECT_EQ(root.item->filename(), "q1");
}

TEST(StartUp, WithoutContainerEveryDatabaseEntryFailsForTheInstancesLife) {
  ExtensionFixture f;
  log::ScopedCapture capture;
  {
    // The variable is unset only inside this block, so start() runs without a container and the
    // checks after the block run with it restored.
    testing::ScopedEnvironment noHome({{"ORVANE_HOME", std::nullopt}});
    f.start();
    EXPECT_TRUE(loggedStarting(capture.sink(), "orvane fileprovider: SyncDatabase open failed, will error until it succeeds: "));
    // The thumbnail cache also needs the container, so it is disabled by the same start.
    EXPECT_TRUE(loggedStarting(capture.sink(), "orvane fileprovider: thumbnail cache disabled"));
  }
  // The container is back, but this instance never opens again.
  expectEveryDatabaseEntryRefused(f.host);
  // Item operations and enumerator requests each log their refusal with their own prefix.
  EXPECT_TRUE(loggedStarting(capture.sink(), "orvane fileprovider: operation failed, no open database: "));
  EXPECT_TRUE(loggedStarting(capture.sink(), "orvane fileprovider: enumerator request failed, no open database: "));

  // A relaunch builds a fresh instance, whose answer for f1 differs from cannotSynchronize, so the
  // refusal belonged to the old instance.
  f.host.relaunch("q1");
  EXPECT_EQ(fp::errorIdentity(f.host.item("q1", "f1").error),
            (fp::ErrorIdentity{fp::fileProviderErrorDomain, -1005}));
}

TEST(StartUp, FailedOpenEveryDatabaseEntryFailsForTheInstancesLife) {
  ExtensionFixture f;
  const auto file = SyncDatabase::appGroupURL();
  // A directory at the database path makes the open fail.
  std::filesystem::create_directories(file);  // not a database
  log::ScopedCapture capture;
  f.start();
  EXPECT_TRUE(loggedStarting(capture.sink(), "orvane fileprovider: SyncDatabase open failed, will error until it succeeds: "));

  std::filesystem::remove_all(file);
  expectEveryDatabaseEntryRefused(f.host);
  // A second round shows that repeated requests never retry the open.
  expectEveryDatabaseEntryRefused(f.host);

  f.host.relaunch("q1");
  EXPECT_EQ(fp::errorIdentity(f.host.item("q1", "f1").error),
            (fp::ErrorIdentity{fp::fileProviderErrorDomain, -1005}));
}

TEST(StartUp, InstancesOfOneProcessShareOneClientStack) {
  ExtensionFixture f;
  f.service.addQuivel("u1", "q2", "Other", "other");
  f.start();
  f.host.addDomain({"q2", "Other"});
  auto first = std::dynamic_pointer_cast<extension::FileProviderExtension>(f.host.extension("q1"));
  auto second = std::dynamic_pointer_cast<extension::FileProviderExtension>(f.host.extension("q2"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  // Same client pointer: the stack is shared. Distinct database pointers: each domain has its own.
  EXPECT_EQ(first->apiClient(), second->apiClient());
  EXPECT_NE(first->database(), second->database());
}

TEST(StartUp, PathRecoveryResolvesServerUnreachableAndSignalsTheWorkingSet) {
  ExtensionFixture f;
  f.start();
  struct Case {
    const char* name;
    std::vector<PathStatus> updates;
    std::size_t recoveries;
  };
  using enum PathStatus;
  const Case cases[] = {
      {"first update, satisfied", {satisfied}, 0},
      {"first update, unsatisfied", {unsatisfied}, 0},
      {"satisfied to satisfied", {satisfied, satisfied}, 0},
      {"unsatisfied to requires connection", {unsatisfied, requiresConnection}, 0},
      {"satisfied to unsatisfied", {satisfied, unsatisfied}, 0},
      {"unsatisfied to satisfied", {unsatisfied, satisfied}, 1},
      {"requires connection to satisfied", {requiresConnection, satisfied}, 1},
      {"satisfied twice after recovery", {unsatisfied, satisfied, satisfied}, 1},
      {"two recoveries", {unsatisfied, satisfied, unsatisfied, satisfied}, 2},
  };
  // f.monitors holds one monitor per started instance, in start order, so this index follows the
  // relaunches.
  std::size_t instance = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (instance > 0) f.host.relaunch("q1");  // a fresh instance: its first update is its own
    auto monitor = f.monitors->at(instance++);
    // The host's signal list keeps growing across relaunches, so only signals after this point
    // belong to the case.
    const auto before = f.host.signals().size();
    for (auto status : c.updates) ASSERT_TRUE(monitor->deliver(status));
    const auto signals = f.host.signals();
    // Only a move from a non-satisfied status to satisfied counts as a recovery, and an instance's
    // first update never does. For example, {unsatisfied, satisfied, unsatisfied, satisfied} gives
    // 2 recoveries, so 4 new signals arrive in pairs.
    ASSERT_EQ(signals.size() - before, 2 * c.recoveries);
    for (std::size_t i = before; i < signals.size(); i += 2) {
      EXPECT_EQ(signals[i].kind, Signal::Kind::errorResolved);
      EXPECT_EQ(signals[i].error, (fp::ErrorIdentity{fp::fileProviderErrorDomain, -1004}));
      EXPECT_EQ(signals[i + 1].kind, Signal::Kind::enumerator);
      EXPECT_EQ(signals[i + 1].container, fp::workingSet);
    }
  }
}

TEST(StartUp, RecoveryWithoutManagerSendsNothingAndInvalidateStopsTheMonitor) {
  ExtensionFixture f;
  f.start();
  auto monitor = f.monitors->at(0);
  EXPECT_TRUE(monitor->started());
  // Without a manager, the unsatisfied-to-satisfied move below still happens but sends no signal.
  f.host.setManagerAvailable("q1", false);
  monitor->deliver(PathStatus::unsatisfied);
  monitor->deliver(PathStatus::satisfied);
  EXPECT_TRUE(f.host.signals().empty());

  f.host.extension("q1")->invalidate();
  EXPECT_TRUE(monitor->cancelled());
}

}  // namespace
}  // namespace orvane::test
