#include "platform/desktop/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdlib>
#include <future>
#include <thread>

#include "DesktopApplication.h"
#include "testing/QtEventLoop.h"

namespace orvane::desktop {
namespace {

using test::spinUntil;

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() { test::desktopApplication(); }

  // A later process: it forwards from its own thread, as it would from its own process, while
  // this thread's event loop serves the first.
  std::future<SingleInstance::Role> later(QList<QUrl> urls) {
    return std::async(std::launch::async, [path = socket, urls] { return SingleInstance(path).claimOrForward(urls); });
  }
  SingleInstance::Role waitFor(std::future<SingleInstance::Role>& role) {
    EXPECT_TRUE(spinUntil([&] { return role.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return role.get();
  }

  QTemporaryDir dir;
  std::filesystem::path socket = std::filesystem::path(dir.path().toStdString()) / "run" / "orvane.sock";
};

TEST_F(SingleInstanceTest, ALaterProcessForwardsItsURLsOrAReopenAndTheFirstReceivesThem) {
  SingleInstance first(socket);
  ASSERT_EQ(first.claimOrForward({}), SingleInstance::Role::primary);
  struct stat info {};
  ASSERT_EQ(::stat(socket.parent_path().c_str(), &info), 0);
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
  EXPECT_EQ(urls.count(), 1);
}

TEST_F(SingleInstanceTest, ASocketLeftByADeadProcessIsTakenOver) {
  std::filesystem::create_directory(socket.parent_path());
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

TEST_F(SingleInstanceTest, AFolderOpenToOthersIsRefused) {
  std::filesystem::create_directory(socket.parent_path());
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
  savedHome ? ::setenv("ORVANE_HOME", savedHome, 1) : ::unsetenv("ORVANE_HOME");
  savedRuntime ? ::setenv("XDG_RUNTIME_DIR", savedRuntime, 1) : ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstanceArguments, OptionsSkippedURLsKeptPathsMadeFileURLs) {
  const QList<QUrl> urls = urlsFromArguments(
      {"--login-item", "orvane-desktop://transfer-staged", "notes/Plan.olink", "/abs/x.ocanvas", "https://a.test/x"},
      "/home/ada");
  EXPECT_EQ(urls, (QList<QUrl>{QUrl("orvane-desktop://transfer-staged"), QUrl::fromLocalFile("/home/ada/notes/Plan.olink"),
                               QUrl::fromLocalFile("/abs/x.ocanvas"), QUrl("https://a.test/x")}));
}

}  // namespace
}  // namespace orvane::desktop
