#include "platform/desktop/QuitSignals.h"

#include <gtest/gtest.h>

#include <csignal>

#include <QSignalSpy>

#include "DesktopApplication.h"
#include "testing/QtEventLoop.h"

namespace orvane::desktop {
namespace {

// Each signal that ends a desktop program reaches the event loop instead of ending the process,
// and, once the object is gone, the signal's default is back.
TEST(QuitSignals, EachEndingSignalReachesTheEventLoopAsAQuitRequest) {
  test::desktopApplication();
  QuitSignals quitSignals;
  QSignalSpy requests(&quitSignals, &QuitSignals::quitRequested);
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    requests.clear();
    ASSERT_EQ(std::raise(signalNumber), 0);  // without the handler, the test ends here
    ASSERT_TRUE(test::spinUntil([&] { return requests.count() == 1; }));
    EXPECT_EQ(requests.at(0).at(0).toInt(), signalNumber);
  }
}

TEST(QuitSignals, TheDefaultsAreBackOnceItIsGone) {
  test::desktopApplication();
  { QuitSignals quitSignals; }
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    struct sigaction current {};
    ASSERT_EQ(::sigaction(signalNumber, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
  }
}

}  // namespace
}  // namespace orvane::desktop
