// The quivel rows against the real thing: the application's own state (keyring, URL session,
// places under ORVANE_HOME) over the loopback service with the demo account, and the real file
// provider program, which the state starts and which mounts each synced quivel with FUSE. Turning
// the demo quivel off from the preferences unmounts its folder; on again mounts it with its files.
// Run by run-with-secret-service.sh, which gives the programs a keyring of their own; elsewhere,
// or without FUSE, the test skips.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QThreadPool>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/screens/preferences/PreferencesViewModel.h"
#include "app/state/AppState.h"
#include "kit/client/KitInfo.h"
#include "kit/client/LoopbackService.h"
#include "kit/client/TokenStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/fileprovider/host/HostLauncher.h"
#include "platform/fileprovider/host/HostPlaces.h"
#include "platform/fileprovider/host/SystemDomainManagement.h"
#include "platform/fileprovider/host/SystemFileProviderDomains.h"
#include "platform/fileprovider/host/fuse/FuseSession.h"
#include "platform/keychain/KeychainSecureStore.h"
#include "testing/ChildProgram.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/app/shell/panel/PanelTestApp.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
namespace host = fileprovider::host;

// Live processes started with this ORVANE_HOME (the file provider the state started).
std::vector<pid_t> processesStartedFor(const fs::path& home) {
  const std::string mark = "ORVANE_HOME=" + home.string();
  std::vector<pid_t> found;
  std::error_code gone;
  for (const auto& entry : fs::directory_iterator("/proc", gone)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::istringstream environment(text.str());
    std::string variable;
    bool ours = false;
    while (std::getline(environment, variable, '\0')) ours = ours || variable == mark;
    std::ifstream status(entry.path() / "status");
    std::string line;
    bool zombie = false;
    while (std::getline(status, line))
      if (line.rfind("State:", 0) == 0) zombie = line.find('Z') != std::string::npos;
    if (ours && !zombie) found.push_back(pid);
  }
  return found;
}

std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename());
  return names;
}

class PreferencesProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ORVANE_TEST_SECRET_SERVICE")) GTEST_SKIP() << "no Secret Service (run-with-secret-service.sh)";
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse";
    panelTestApp();
    service.addUser("demo", "demo@example.com");
    service.addQuivel("demo", "demo-quivel", "Demo", "demo");
    service.addWorkspace("demo-quivel", "demo-workspace", "Notes");
    const std::string welcome = "Welcome to Orvane.\n";
    service.addFile("demo-quivel", "demo-workspace", std::nullopt, "demo-welcome", "Welcome.txt",
                    {.extension = "txt", .mime = "text/plain", .size = double(welcome.size())});
    service.setVersionBytes("demo-welcome", "", welcome);

    using Setting = testing::ScopedEnvironment::Setting;
    environment = std::make_unique<testing::ScopedEnvironment>(std::initializer_list<Setting>{
        {"ORVANE_HOME", home.path().string()},
        {"HOME", home.path().string()},
        {loopbackServiceVariable, service.origin()},
    });
    defaults::UserDefaults::standard().set(app::AppState::acceptedTermsVersionKey,
                                           json::Value(std::string(app::AppState::currentTermsVersion)));

    const auto places = *host::HostPlaces::forAppGroup(OrvaneIdentifiers::appGroup);
    mounts = places.mountsRoot();
    management = std::make_shared<host::SystemDomainManagement>(host::SystemDomainManagement::Settings{
        places.fileProviderFolder, places.socketPath(), places.mountsRoot(),
        host::spawnHostProgram(ORVANE_FILEPROVIDER_PROGRAM)});
    state = std::make_unique<app::AppState>(app::AppStateParts::system(
        OrvaneEnvironment::custom(service.apiBaseURL(), service.webBaseURL()),
        std::make_shared<host::SystemFileProviderDomains>(management)));
    model = std::make_unique<app::panel::PanelModel>(app::panel::PanelModel::live(*state),
                                                     app::panel::PanelModel::Actions{}, nullptr, state->sharedClock(),
                                                     desktop::BrowserOpener([](const QUrl&) { return true; }));

    TokenStore(std::make_shared<keychain::KeychainSecureStore>("app.orvane.desktop",
                                                               std::string(OrvaneIdentifiers::keychainAccessGroup)))
        .save(service.signIn("demo"));
    state->setSession(app::Session::signedIn("demo@example.com", "demo"));
  }

  void TearDown() override {
    model.reset();
    for (int round = 0; round < 20 && state; ++round) {
      QThreadPool::globalInstance()->waitForDone();
      QCoreApplication::processEvents();
    }
    state.reset();
    management.reset();
    // The file provider unmounts on SIGTERM.
    testing::eventually([&] {
      const auto left = processesStartedFor(home.path());
      for (const pid_t pid : left) ::kill(pid, SIGTERM);
      return left.empty();
    });
    for (const pid_t pid : processesStartedFor(home.path())) ::kill(pid, SIGKILL);
    std::error_code none;
    for (const auto& folder : fs::directory_iterator(mounts, none)) {
      while (testing::isMountPoint(folder.path()) && host::detachStaleMount(folder.path())) {
      }
    }
  }

  bool mountedWithItsFiles() {
    return spinUntil([&] {
      return testing::isMountPoint(mounts / "Demo") && listing(mounts / "Demo").count("Notes") == 1 &&
             listing(mounts / "Demo" / "Notes").count("Welcome.txt") == 1;
    }, 60'000);
  }

  testing::ScratchDirectory home;
  testing::FakeService service;
  std::unique_ptr<testing::ScopedEnvironment> environment;
  fs::path mounts;
  std::shared_ptr<host::SystemDomainManagement> management;
  std::unique_ptr<app::AppState> state;
  std::unique_ptr<app::panel::PanelModel> model;
};

TEST_F(PreferencesProgramTest, TheDemoQuivelOffUnmountsAndOnMountsWithItsFiles) {
  state->startSync();
  ASSERT_TRUE(mountedWithItsFiles()) << "the demo quivel is synced at the start";

  app::panel::PreferencesViewModel prefs(model.get());
  ASSERT_EQ(prefs.quivelRows()->rowCount(), 1);
  prefs.tapQuivel("demo-quivel");
  ASSERT_TRUE(prefs.showsUnsyncCard()) << "a synced quivel asks first";
  prefs.confirmUnsync();
  ASSERT_TRUE(spinUntil([&] { return model->pendingQuivelToggleIds().isEmpty(); }, 60'000));
  EXPECT_TRUE(spinUntil([&] { return !testing::isMountPoint(mounts / "Demo"); }, 60'000)) << "unmounted";
  EXPECT_FALSE(prefs.quivelRows()->rows()[0].quivel.synced);

  prefs.tapQuivel("demo-quivel");
  EXPECT_FALSE(prefs.showsUnsyncCard());
  ASSERT_TRUE(spinUntil([&] { return model->pendingQuivelToggleIds().isEmpty(); }, 60'000));
  EXPECT_TRUE(mountedWithItsFiles()) << "mounted again, listing its files";
  EXPECT_TRUE(prefs.quivelRows()->rows()[0].quivel.synced);
}

}  // namespace
}  // namespace orvane::test
