#pragma once

// The application as the orvane program builds it (its delegate, offscreen, with the keyring, the
// tray item, the panel and its screens), signed in before against the loopback service, with the
// real file provider program beside it: the end-to-end tests of the screens. The test's target
// defines ORVANE_PROGRAM, the built orvane, whose file provider sits beside it.

#include <QCoreApplication>
#include <QThreadPool>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "app/shell/AppDelegate.h"
#include "app/state/AppState.h"
#include "kit/client/KitInfo.h"
#include "kit/client/LoopbackService.h"
#include "kit/client/TokenStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/fileprovider/host/HostPlaces.h"
#include "platform/keychain/KeychainSecureStore.h"
#include "testing/StartedProcesses.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::test {

// The demo user with one quivel, "Demo", whose workspace "Notes" holds Welcome.txt with its bytes.
inline void addDemoQuivel(testing::FakeService& service) {
  service.addUser("demo", "demo@example.com");
  service.addQuivel("demo", "demo-quivel", "Demo", "demo");
  service.addWorkspace("demo-quivel", "demo-workspace", "Notes");
  const std::string welcome = "Welcome to Orvane.\n";
  service.addFile("demo-quivel", "demo-workspace", std::nullopt, "demo-welcome", "Welcome.txt",
                  {.extension = "txt", .mime = "text/plain", .size = double(welcome.size())});
  service.setVersionBytes("demo-welcome", "", welcome);
}

// The names in a folder; none while it cannot be read (not mounted yet, say).
inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.insert(entry.path().filename());
  return names;
}

class SignedInApp {
 public:
  // Everything lives in home: the terms are accepted and the demo user's session is in the
  // keyring, so the launch restores it.
  SignedInApp(const std::filesystem::path& home, testing::FakeService& service) : home_(home) {
    using Setting = testing::ScopedEnvironment::Setting;
    environment_ = std::make_unique<testing::ScopedEnvironment>(std::initializer_list<Setting>{
        {"ORVANE_HOME", home.string()},
        {"HOME", home.string()},
        {loopbackServiceVariable, service.origin()},
    });
    defaults::UserDefaults::standard().set(app::AppState::acceptedTermsVersionKey,
                                           json::Value(std::string(app::AppState::currentTermsVersion)));
    mounts = fileprovider::host::HostPlaces::forAppGroup(OrvaneIdentifiers::appGroup)->mountsRoot();
    TokenStore(std::make_shared<keychain::KeychainSecureStore>("app.orvane.desktop",
                                                               std::string(OrvaneIdentifiers::keychainAccessGroup)))
        .save(service.signIn("demo"));

    // The running Orvane, as the program claims it: a launch of the program meanwhile (the file
    // provider's wake, say) hands over to this one rather than running beside it.
    instance_ = std::make_unique<desktop::SingleInstance>();
    if (instance_->claimOrForward({}) != desktop::SingleInstance::Role::primary) {
      throw std::runtime_error("another Orvane runs with this home");
    }

    app::AppDelegate::Config config;
    config.environment = OrvaneEnvironment::custom(service.apiBaseURL(), service.webBaseURL());
    // The program's place: its file provider is beside it. Not installed, so no login item.
    config.executable = ORVANE_PROGRAM;
    config.installedBinDir = home / "not-installed";
    config.version = "0.0.0";
    delegate = std::make_unique<app::AppDelegate>(config);
    app::AppDelegate* running = delegate.get();
    QObject::connect(
        instance_.get(), &desktop::SingleInstance::urlsReceived, running,
        [running](const QList<QUrl>& forwarded) { running->handleOpenURLs(forwarded); }, Qt::QueuedConnection);
    QObject::connect(
        instance_.get(), &desktop::SingleInstance::reopenRequested, running,
        [running] { running->applicationShouldHandleReopen(); }, Qt::QueuedConnection);
    delegate->applicationDidFinishLaunching();
  }

  // Lets queued work end, then the application, then the programs it started (the file provider
  // unmounts on SIGTERM).
  ~SignedInApp() {
    for (int round = 0; round < 20; ++round) {
      QThreadPool::globalInstance()->waitForDone();
      QCoreApplication::processEvents();
    }
    delegate.reset();
    // Still the running Orvane here: a launch that comes this late hands over, or waits and ends.
    testing::stopProcessesStartedWith(home_, mounts);
  }

  SignedInApp(const SignedInApp&) = delete;
  SignedInApp& operator=(const SignedInApp&) = delete;

  std::filesystem::path mounts;  // where the file provider mounts the quivels
  std::unique_ptr<app::AppDelegate> delegate;

 private:
  std::filesystem::path home_;
  std::unique_ptr<testing::ScopedEnvironment> environment_;
  std::unique_ptr<desktop::SingleInstance> instance_;
};

}  // namespace orvane::test
