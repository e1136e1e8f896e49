// The orvane program quits on the signals a session's end or a terminal sends as it does on its
// Quit item: it runs its teardown and exits 0 within a few seconds, and the single-instance socket
// goes with it. A launch made while it quits does not start beside it: it becomes the running
// orvane once the quitting one has gone. Runs offscreen with no session bus and no keyring.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/container/SocketFolder.h"
#include "testing/ChildProgram.h"
#include "testing/StartedProcesses.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProgramQuitTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!testing::stopProcessesStartedWith(home.path(), home.path() / "Orvane"))
      ADD_FAILURE() << "processes did not stop on SIGTERM";
    if (HasFailure()) std::cerr << "orvane wrote:\n" << contents(log) << "\n";
  }

  std::unique_ptr<testing::ChildProgram> start() {
    // Its exit status is what the test reads: a sanitizer build's leak report at exit (the desktop
    // libraries' own allocations) would change it.
    return std::make_unique<testing::ChildProgram>(std::vector<std::string>{ORVANE_PROGRAM}, log,
                                                   std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"});
  }

  std::vector<pid_t> orvanes() { return testing::programsStartedWith(home.path(), ORVANE_PROGRAM); }

  testing::ScratchDirectory home;
  const fs::path log = home.path() / "orvane.log";
  testing::ScopedEnvironment environment{{"ORVANE_HOME", home.path().string()},
                                         {"HOME", home.path().string()},
                                         {"QT_QPA_PLATFORM", "offscreen"},
                                         {"DISPLAY", std::nullopt},
                                         {"WAYLAND_DISPLAY", std::nullopt},
                                         {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                         {"XDG_CURRENT_DESKTOP", std::nullopt}};
  const fs::path socket = container::socketPath("orvane.sock");
};

TEST_F(ProgramQuitTest, EachEndingSignalQuitsAsQuitDoesAndPromptly) {
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    auto app = start();
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(socket); })) << "orvane did not start";
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(app->stop(signalNumber), 0) << "a signal's end rather than a quit";
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 8s);
    EXPECT_FALSE(fs::exists(socket));
  }
}

TEST_F(ProgramQuitTest, ALaunchDuringAQuitBecomesTheRunningOrvaneOnceTheQuitEnded) {
  auto quitting = start();
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(socket); })) << "orvane did not start";
  ::kill(quitting->pid(), SIGTERM);
  auto later = start();
  EXPECT_EQ(quitting->wait(10s), 0);
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(socket); })) << "the later orvane did not start";
  EXPECT_EQ(later->ended(), std::nullopt) << "the later orvane exited";
  EXPECT_EQ(orvanes(), std::vector<pid_t>{later->pid()});
  EXPECT_EQ(later->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace orvane::test
