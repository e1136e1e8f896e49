// The main loop never waits on the keyring, the database's lock or the bus through the whole path a
// user takes: a launch (the desktop's appearance and notifications on the bus, the state, the tray
// item, the single-instance socket, the restore and the drafts' resume), a sign-in through the
// browser's sign-in page and the callback URL a second orvane forwards, a sync of the demo quivel
// and a sign-out. Another party holds all three while each
// step starts; a watchdog on the main loop measures the longest turn. The database is opened first
// during the launch, while the other program holds it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QThreadPool>

#include <functional>
#include <future>
#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/ConflictNotifier.h"
#include "app/shell/OpenURLHandler.h"
#include "app/shell/StatusItemController.h"
#include "app/shell/UpdaterController.h"
#include "app/state/AppState.h"
#include "kit/sync/SyncDatabase.h"
#include "platform/coordination/FileLock.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/Notifications.h"
#include "platform/desktop/SingleInstance.h"
#include "testing/DatabaseLockHolder.h"
#include "testing/FakeFileProviderDomains.h"
#include "testing/HeldSecureStore.h"
#include "testing/MainLoopWatchdog.h"
#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"
#include "testing/ScratchPlaces.h"
#include "testing/desktop/FakeAlerts.h"
#include "testing/desktop/FakeNotificationServer.h"
#include "testing/desktop/FakeUpdateWindows.h"
#include "testing/desktop/PrivateBus.h"
#include "testing/fakeservice/DemoAccount.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/app/shell/SignInPage.h"
#include "tests/app/shell/panel/PanelTestApp.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;
using test::spinUntil;

// The keyring, the mirror database (its write lock, and the lock its opening takes, as the other
// program holds them while it writes or opens it) and the bus, held until released.
struct HeldParties {
  HeldParties(test::HeldSecureStore& keyring, std::filesystem::path database, test::PrivateBus& bus)
      : keyring(keyring), database(std::move(database)), bus(bus) {}
  void hold() {
    keyring.hold(true);
    lock = std::make_unique<test::DatabaseLockHolder>(database);
    // On a thread of its own, and for a second at most: a main thread that waits for it then
    // shows as a stall rather than a hang.
    letGo = false;
    std::promise<void> locked;
    auto isLocked = locked.get_future();
    opening = std::thread([this, locked = std::move(locked)]() mutable {
      coordination::FileLock held(database.string() + ".lock", coordination::FileLock::Mode::exclusive);
      locked.set_value();
      const auto until = std::chrono::steady_clock::now() + 1s;
      while (!letGo && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    });
    isLocked.wait();
    bus.pause();
  }
  void release() {
    keyring.hold(false);
    lock.reset();
    letGo = true;
    if (opening.joinable()) opening.join();
    bus.resume();
  }

  test::HeldSecureStore& keyring;
  const std::filesystem::path database;
  test::PrivateBus& bus;
  std::unique_ptr<test::DatabaseLockHolder> lock;
  std::thread opening;
  std::atomic<bool> letGo{false};
};

struct LaunchWorld {
  LaunchWorld() {
    test::panelTestApp<QApplication>();
    testing::addDemoAccount(service);
    { SyncDatabase earlierRun(scratch.path() / "SyncDatabase.sqlite"); }  // as an earlier run left it
    // Read and accepted before, as the panel's gate would ask.
    test::scratchPlaces(scratch.path())
        .standardDefaults.set(AppState::acceptedTermsVersionKey, std::string(AppState::currentTermsVersion));
  }
  ~LaunchWorld() {
    parties.release();
    for (int round = 0; round < 5; ++round) {
      QThreadPool::globalInstance()->waitForDone();
      QCoreApplication::processEvents();
    }
    item.reset();
    updater.reset();
    state.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The long-lived objects, as the delegate's launch builds them, with the test's parts in place
  // of the system's.
  void build() {
    appearance = std::make_unique<desktop::PortalAppearance>(appConnection);
    notifications = desktop::NotificationCenter::onBus(appConnection);
    AppStateParts parts{OrvaneEnvironment::custom(service.apiBaseURL(), service.webBaseURL()),
                        keyring,
                        std::make_shared<http::URLSession>(),
                        clock,
                        std::make_shared<test::FakeFileProviderDomains>(scratch.path() / "mounts"),
                        test::scratchPlaces(scratch.path()),
                        {}};
    parts.makeConflictNotifier = [center = notifications, web = service.webBaseURL()](
                                     std::shared_ptr<const SyncDatabase> database) -> std::shared_ptr<ConflictNotifying> {
      return std::make_shared<ConflictNotifier>(std::move(database), web, center);
    };
    state = std::make_unique<AppState>(std::move(parts));
    state->startWatchdog();
    updater = std::make_unique<UpdaterController>("", "0.1.0", clock, std::make_shared<test::FakeUpdateWindows>());
    StatusItemController::Parts itemParts;
    itemParts.browser = desktop::BrowserOpener([this](const QUrl& url) {
      signInPages.push_back(url.toString(QUrl::FullyEncoded).toStdString());
      return true;
    });
    itemParts.screenArea = [] { return QRect(0, 0, 1920, 1080); };
    item = std::make_unique<StatusItemController>(*state, *updater, std::move(itemParts));
    StatusItemController* tray = item.get();
    urls.setTargets({{}, [tray](const QUrl& url) { (void)tray->authCoordinator().finishFromURLRoute(url); }, {}});
    // As the program's main does: the first orvane listens for the URLs a later one forwards.
    ASSERT_EQ(instance.claimOrForward({}), desktop::SingleInstance::Role::primary);
    QObject::connect(
        &instance, &desktop::SingleInstance::urlsReceived, item.get(),
        [this](const QList<QUrl>& forwarded) { (void)urls.handleOpenURLs(forwarded); }, Qt::QueuedConnection);
  }
  // The launch's asynchronous part: the restore, then the drafts' resume.
  void launch() {
    StatusItemController* tray = item.get();
    launched = state->restoreSession().then([tray] { (void)tray->transferModel().resumeDraftsAfterLaunch(); });
  }

  orvane::testing::ScratchDirectory scratch;
  testing::FakeService service;
  std::shared_ptr<test::HeldSecureStore> keyring = std::make_shared<test::HeldSecureStore>();
  std::shared_ptr<test::ManualAppClock> clock = std::make_shared<test::ManualAppClock>();
  test::PrivateBus bus;
  QDBusConnection appConnection = bus.connect();
  test::FakeNotificationServer server{bus.connect()};
  HeldParties parties{*keyring, scratch.path() / "SyncDatabase.sqlite", bus};
  std::unique_ptr<desktop::AppearanceSource> appearance;
  std::shared_ptr<desktop::NotificationCenter> notifications;
  std::unique_ptr<AppState> state;
  std::unique_ptr<UpdaterController> updater;
  std::unique_ptr<StatusItemController> item;
  OpenURLHandler urls{desktop::BrowserOpener([](const QUrl&) { return true; }), std::make_shared<test::FakeAlerts>()};
  desktop::SingleInstance instance{scratch.path() / "run" / "orvane.sock"};
  std::vector<std::string> signInPages;
  QFuture<void> launched;
};

// The browser, another process: it follows the sign-in page and hands the callback URL to a second
// orvane, which forwards it to the first (here from a thread of its own) and ends.
std::future<std::string> browse(std::string page, std::filesystem::path socket) {
  return std::async(std::launch::async, [page = std::move(page), socket = std::move(socket)] {
    const std::string callback = test::followSignInPage(page);
    if (!callback.starts_with("orvane-desktop://")) return "no callback: " + callback;
    const auto role = desktop::SingleInstance(socket).claimOrForward({QUrl(QString::fromStdString(callback))});
    return role == desktop::SingleInstance::Role::forwarded ? std::string() : std::string("not forwarded");
  });
}

TEST(LaunchStalls, NoneThroughALaunchABrowserSignInASyncOfTheDemoQuivelAndASignOut) {
  LaunchWorld world;
  test::MainLoopWatchdog watchdog;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> stalls;
  // Holds every party while the step starts and for 300 ms of the loop, then lets them go; the
  // step's own end is measured too.
  auto step = [&](const std::string& name, const std::function<void()>& start, const std::function<bool()>& ended) {
    watchdog.reset();
    world.parties.hold();
    start();
    spinUntil([] { return false; }, 300);
    world.parties.release();
    EXPECT_TRUE(spinUntil(ended)) << name;
    spinUntil([] { return false; }, 20);  // a stall shows once the watchdog's timer fires after it
    stalls.emplace_back(name, watchdog.worstStall());
  };

  // Building the objects loads the panel, main-thread work that takes a while on its own; a wait on
  // a held party would take seconds (the database's busy time, the bus's call time) or for ever.
  world.parties.hold();
  const auto buildStart = std::chrono::steady_clock::now();
  world.build();
  EXPECT_LT(std::chrono::steady_clock::now() - buildStart, 1s) << "the launch's objects wait on no held party";
  world.parties.release();
  step("launch", [&] { world.launch(); }, [&] { return world.launched.isFinished(); });
  ASSERT_FALSE(world.state->isSignedIn());

  step("sign-in page", [&] { world.item->authCoordinator().signIn(); },
       [&] { return world.signInPages.size() == 1; });
  ASSERT_EQ(world.signInPages.size(), 1u);

  std::future<std::string> browser;
  step("browser's callback and sync of the demo quivel",
       [&] { browser = browse(world.signInPages[0], world.scratch.path() / "run" / "orvane.sock"); },
       [&] { return world.state->activeDomains().contains("demo-quivel"); });
  ASSERT_TRUE(spinUntil([&] { return browser.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(browser.get(), "") << "the browser's orvane forwarded the callback";
  ASSERT_TRUE(world.state->isSignedIn());
  auto database = world.state->openSharedSyncDatabase();
  ASSERT_TRUE(spinUntil([&] { return database.isFinished(); }));
  ASSERT_NE(database.result(), nullptr);
  EXPECT_TRUE(database.result()->item("demo-welcome").has_value()) << "the demo quivel was listed";

  step("sign-out", [&] { world.state->signOut(); },
       [&] { return world.state->tokensForgotten().isFinished() && !world.state->isCleanupRunning(); });
  EXPECT_TRUE(world.state->activeDomains().empty());

  for (const auto& [name, stall] : stalls) {
    SCOPED_TRACE(name);
    EXPECT_LT(stall, test::stallLimit);
  }
}

}  // namespace
}  // namespace orvane::app
