/*
 * Tests the control path between SystemDomainManagement, HostWatch and a host. The fake host is a
 * ControlServer on the scratch folder's socket that answers through a RecordingHandler, which
 * keeps every request. await, done and thrown turn completion callbacks into values within a 30 s
 * limit, so a broken path fails instead of hanging. The fixture's launcher counts launches and
 * builds the fake host on another thread. management() builds a SystemDomainManagement on the
 * scratch folders with an adjustable start limit.
 */
#include "platform/fileprovider/host/SystemDomainManagement.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/host/ControlClient.h"
#include "platform/fileprovider/host/DomainControlError.h"
#include "platform/fileprovider/host/DomainRegistry.h"
#include "platform/fileprovider/host/HostWatch.h"
#include "platform/log/Log.h"
#include "testing/ChildProgram.h"
#include "tests/platform/container/ScratchHome.h"
#include "tests/platform/fileprovider/host/RecordingHandler.h"

namespace orvane::fileprovider::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Throws rather than blocking when the future is not ready within 30 s.
template <class T>
T await(std::future<T>& future) {
  if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("completion never came");
  return future.get();
}

// Hands call a completion that fulfils a local promise, then returns the error it received;
// nullptr means success.
std::exception_ptr done(const std::function<void(ManagerCompletion)>& call) {
  std::promise<std::exception_ptr> promise;
  auto future = promise.get_future();
  call([&](std::exception_ptr error) { promise.set_value(error); });
  return await(future);
}

// Returns the error as E. It throws if there was no error or if the error was another
// std::exception, so a wrong error fails the test with its message.
template <class E>
E thrown(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const E& e) {
    return e;
  } catch (const std::exception& other) {
    throw std::runtime_error(std::string("another error: ") + other.what());
  }
  throw std::runtime_error("no error");
}

class SystemDomainManagementTest : public ::testing::Test {
 protected:
  fs::path folder() const { return scratch.path() / "FileProvider"; }
  fs::path mounts() const { return scratch.path() / "Orvane"; }

  // A launcher that starts the fake host on a thread of its own, as a real launch returns before
  // the host listens.
  HostLauncher fakeHostLauncher() {
    // The count goes up only once the future is stored: a test that sees it may wait on the future.
    return [this] {
      // The ControlServer is built and assigned to host on the async thread. hostStarted must
      // therefore be waited on before host is reset or replaced.
      hostStarted = std::async(std::launch::async,
                               [this] { host = std::make_unique<ControlServer>(folder() / "fp.sock", handler); });
      ++launches;
    };
  }

  // The failure test shortens startLimit to 50 ms, so a host that never listens is given up
  // quickly.
  std::shared_ptr<SystemDomainManagement> management(HostLauncher launcher, std::chrono::milliseconds startLimit = 30s) {
    return std::make_shared<SystemDomainManagement>(
        SystemDomainManagement::Settings{folder(), folder() / "fp.sock", mounts(), std::move(launcher), startLimit, 30s});
  }

  testing::ScratchDirectory scratch;
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
  std::atomic<int> launches{0};
  std::future<void> hostStarted;
  std::unique_ptr<ControlServer> host;
};

// What a host killed with SIGKILL leaves: the socket file, with nobody listening.
void leaveStaleSocket(const fs::path& path) {
  // Binding creates the socket file; closing without listen leaves a file that refuses every
  // connection.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // address is zero-filled and the copy stops one byte short, so sun_path stays null-terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << errno;
  ::close(fd);
}

// The application keeps its host running: a host that died is started again, once, well within
// 5 s; none is started while one answers, nor while no domain wants one.
TEST_F(SystemDomainManagementTest, TheWatchStartsAHostThatDiedAgain) {
  fs::create_directories(folder());
  host = std::make_unique<ControlServer>(folder() / "fp.sock", handler);
  // Atomic, because the test flips it while the watch holds a lambda that reads it.
  std::atomic<bool> wanted{true};
  HostWatch watch({folder() / "fp.sock", [&] { return wanted.load(); }, fakeHostLauncher(), 50ms, 1s});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(launches, 0) << "started while one answers";

  // Waits for any pending start first, so host is not reset while the async thread assigns it,
  // then leaves a stale socket as a killed host would.
  auto kill = [&] {
    if (hostStarted.valid()) hostStarted.wait();
    host.reset();
    leaveStaleSocket(folder() / "fp.sock");
  };
  kill();
  ASSERT_TRUE(testing::eventually([&] { return launches == 1; }, 5s));
  hostStarted.wait();
  EXPECT_TRUE(ControlClient(folder() / "fp.sock", 1s).hostListens());
  // Sleeping past the watch's window shows the relaunched, answering host is not started a second
  // time.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(launches, 1) << "started twice";

  // With no domain wanting a host, the watch must leave the stale socket alone: no launch, and
  // nobody listens.
  wanted = false;
  kill();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(launches, 1) << "started with no domain to serve";
  EXPECT_FALSE(ControlClient(folder() / "fp.sock", 1s).hostListens());
}

TEST(HostWatchWanted, OnlyARegistryWithADomainWantsAHost) {
  testing::ScratchDirectory scratch;
  const fs::path folder = scratch.path() / "FileProvider";
  EXPECT_FALSE(domainsRegistered(folder, scratch.path() / "Orvane"));
  DomainRegistry(folder, scratch.path() / "Orvane").add({"q1", "Work"});
  EXPECT_TRUE(domainsRegistered(folder, scratch.path() / "Orvane"));
  DomainRegistry(folder, scratch.path() / "Orvane").remove("q1");
  EXPECT_FALSE(domainsRegistered(folder, scratch.path() / "Orvane"));
}

TEST_F(SystemDomainManagementTest, StartsTheHostWhenNoneAnswersAndTellsItEverything) {
  log::ScopedCapture capture;
  auto system = management(fakeHostLauncher());

  // No host answers yet, so add launches one, and the registry records the mount folder under
  // mounts(), named after the display name.
  ASSERT_EQ(done([&](auto c) { system->add({"q1", "Work"}, c); }), nullptr);
  EXPECT_EQ(launches, 1);
  EXPECT_EQ(DomainRegistry(folder(), mounts()).find("q1")->mountFolder, (mounts() / "Work").string());

  auto manager = system->manager({"q1", "Work"});
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(done([&](auto c) { manager->signalEnumerator("folder-9", c); }), nullptr);
  EXPECT_EQ(done([&](auto c) {
              manager->signalErrorResolved(std::make_exception_ptr(FileProviderError::insufficientQuota()), c);
            }),
            nullptr);
  EXPECT_EQ(launches, 1) << "a running host was started again";

  // The root container's user-visible URL is the domain's mount folder.
  std::promise<fs::path> root;
  manager->getUserVisibleURL(std::string(rootContainer), [&](auto url, auto) { root.set_value(url.value_or("")); });
  EXPECT_EQ(root.get_future().get(), mounts() / "Work");

  struct Identification {
    std::optional<ItemIdentifier> item;
    std::optional<DomainIdentifier> domain;
    std::exception_ptr error;
  };
  auto identify = [&](fs::path path) {
    std::promise<Identification> promise;
    auto future = promise.get_future();
    system->getIdentifierForUserVisibleFile(path, [&](auto item, auto domain, auto error) {
      promise.set_value({item, domain, error});
    });
    return await(future);
  };
  auto found = identify(mounts() / "Work" / "report.pdf");
  EXPECT_EQ(found.item, "item-7");
  EXPECT_EQ(found.domain, "q1");
  // An unknown path comes back as a FileProviderError of kind noSuchItem.
  EXPECT_EQ(thrown<FileProviderError>(identify(mounts() / "Work" / "gone").error).kind,
            FileProviderError::Kind::noSuchItem);

  ASSERT_EQ(done([&](auto c) { system->remove({"q1", "Work"}, c); }), nullptr);
  EXPECT_EQ(system->manager({"q1", "Work"}), nullptr);
  bool loggedRecovery = false;
  for (const auto& message : capture.sink().messages()) {
    loggedRecovery |= message.find("kept in /home/u/Orvane Recovery/Work 2024-05-06") != std::string::npos;
  }
  EXPECT_TRUE(loggedRecovery);

  // Requests in the order sent: one DomainsChanged for the add, then the signals and lookups, and
  // a DomainsChanged naming q1 for the remove.
  const std::vector<ControlRequest> expected{
      DomainsChanged{},
      SignalEnumerator{"q1", "folder-9"},
      SignalErrorResolved{"q1", {"NSFileProviderErrorDomain", -1003}},
      Identify{(mounts() / "Work" / "report.pdf").string()},
      Identify{(mounts() / "Work" / "gone").string()},
      DomainsChanged{"q1"},
  };
  EXPECT_EQ(handler->requests(), expected);
}

TEST_F(SystemDomainManagementTest, AHostThatNeverAnswersEndsInAClearError) {
  struct Case {
    std::string name;
    HostLauncher launcher;
    DomainControlError::Kind kind;
  } cases[] = {
      {"started but silent", spawnHostProgram("/bin/true"), DomainControlError::Kind::hostUnavailable},
      {"cannot start", spawnHostProgram(scratch.path() / "no-such-program"), DomainControlError::Kind::launchFailed},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = management(c.launcher, 50ms);
    auto error = done([&](auto completion) { system->add({"q1", "Work"}, completion); });
    EXPECT_EQ(thrown<DomainControlError>(error).kind, c.kind);

    std::promise<std::vector<Domain>> listed;
    system->getDomains([&](auto domains, auto) { listed.set_value(domains); });
    EXPECT_EQ(listed.get_future().get(), (std::vector<Domain>{{"q1", "Work"}})) << "the registry keeps the domain";
  }
}

}  // namespace
}  // namespace orvane::fileprovider::host
