// The orvane program signed in from its browser: `orvane --sign-in` runs offscreen against
// `orvane-fakeservice --demo` (ORVANE_LOOPBACK_SERVICE) and opens the sign-in page in the browser
// (test-browser, over scripts/headless-browser), which hands the callback URL to a second
// `orvane`; that one forwards it to the first and exits. Run by run-with-secret-service.sh, which
// gives the programs a keyring of their own; elsewhere the test skips.
//
// Every process the programs start carries the test's ORVANE_HOME, so teardown stops them by it
// (the file provider the application starts is not the test's child).

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/state/AppState.h"
#include "kit/client/KitInfo.h"
#include "kit/client/LoopbackService.h"
#include "kit/client/TokenStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/fileprovider/host/DomainRegistry.h"
#include "platform/fileprovider/host/HostPlaces.h"
#include "platform/fileprovider/host/fuse/FuseSession.h"
#include "platform/keychain/KeychainSecureStore.h"
#include "testing/ChildProgram.h"
#include "testing/StartedProcesses.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
namespace host = fileprovider::host;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProgramSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("ORVANE_TEST_SECRET_SERVICE")) GTEST_SKIP() << "no Secret Service (run-with-secret-service.sh)";
    for (const char* tool : {"curl", "timeout"}) {
      if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
        GTEST_SKIP() << tool << " is not installed (the test's browser runs it)";
    }
    service = std::make_unique<testing::ChildProgram>(
        std::vector<std::string>{ORVANE_FAKESERVICE_PROGRAM, "--port", "0", "--demo"}, serviceLog);
    // It announces its origin ("... listening on http://127.0.0.1:PORT") once it listens.
    ASSERT_TRUE(testing::eventually([&] { return contents(serviceLog).find('\n') != std::string::npos; }));
    const std::string announced = contents(serviceLog), listening = "listening on ";
    const auto at = announced.find(listening);
    ASSERT_NE(at, std::string::npos) << announced;
    const auto start = at + listening.size();
    const std::string origin = announced.substr(start, announced.find('\n', start) - start);

    using Setting = testing::ScopedEnvironment::Setting;
    environment = std::make_unique<testing::ScopedEnvironment>(std::initializer_list<Setting>{
        {"ORVANE_HOME", home.path().string()},
        {"HOME", home.path().string()},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"BROWSER", ORVANE_TEST_BROWSER},
        {"ORVANE_BIN", fs::path(ORVANE_PROGRAM).parent_path().string()},
        {loopbackServiceVariable, origin},
        {"XDG_CURRENT_DESKTOP", std::nullopt},
    });
    // Read and accepted before, as on a display the panel's gate would ask.
    defaults::UserDefaults::standard().set(app::AppState::acceptedTermsVersionKey,
                                           json::Value(std::string(app::AppState::currentTermsVersion)));
  }

  void TearDown() override {
    if (app) app->stop(SIGTERM);
    stopTheRest();
    if (service) service->stop(SIGTERM);
    if (HasFailure()) {
      std::cerr << "orvane and its file provider wrote:\n" << contents(appLog) << "\n";
      std::cerr << "the service wrote:\n" << contents(serviceLog) << "\n";
    }
  }

  // Whatever the application started and left running (its file provider above all), then any
  // mount that outlived it.
  void stopTheRest() {
    if (!testing::stopProcessesStartedWith(home.path(), home.path() / "Orvane"))
      ADD_FAILURE() << "processes did not stop on SIGTERM";
  }

  std::vector<pid_t> orvanes() { return testing::programsStartedWith(home.path(), ORVANE_PROGRAM); }

  testing::ScratchDirectory home;
  const fs::path appLog = home.path() / "orvane.log";
  const fs::path serviceLog = home.path() / "fakeservice.log";
  const fs::path browserStatus = home.path() / "browser-status";
  std::unique_ptr<testing::ChildProgram> service;
  std::unique_ptr<testing::ScopedEnvironment> environment;
  std::unique_ptr<testing::ChildProgram> app;
};

TEST_F(ProgramSignInTest, TheBrowsersSecondOrvaneSignsInTheFirst) {
  app = std::make_unique<testing::ChildProgram>(std::vector<std::string>{ORVANE_PROGRAM, "--sign-in"}, appLog);

  // The second orvane handed the callback over and left within the browser's ten seconds.
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(browserStatus); })) << "the browser did not finish";
  EXPECT_EQ(contents(browserStatus), "0\n");

  // The first exchanged the code, kept the tokens and, signed in, registered the demo quivel.
  const auto places = *host::HostPlaces::forAppGroup(OrvaneIdentifiers::appGroup);
  const host::DomainRegistry registry(places.fileProviderFolder, places.mountsRoot());
  ASSERT_TRUE(testing::eventually([&] { return registry.find("demo-quivel").has_value(); }));
  EXPECT_EQ(registry.find("demo-quivel")->displayName, "Demo");
  const auto tokens = TokenStore(std::make_shared<keychain::KeychainSecureStore>(
                                     "app.orvane.desktop", std::string(OrvaneIdentifiers::keychainAccessGroup)))
                          .load();
  ASSERT_TRUE(tokens.has_value());
  EXPECT_FALSE(tokens->accessToken.empty());

  EXPECT_EQ(orvanes(), std::vector<pid_t>{app->pid()});
}

}  // namespace
}  // namespace orvane::test
