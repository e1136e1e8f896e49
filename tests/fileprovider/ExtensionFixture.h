#pragma once

// The extension as the system runs it, for tests: a scratch home holding the application-group
// container (and so the mirror database file), the loopback service with one signed-in user and
// quivel "q1", an in-memory secure store, a manual path monitor per instance, and the test host
// with the domain added. The test writes rows through its own handle on the same database file.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "fileprovider/FileProviderExtension.h"
#include "kit/sync/SyncDatabase.h"
#include "platform/fileprovider/host/TestHost.h"
#include "testing/ManualPathMonitor.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/kit/sync/DatabaseFixture.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::test {

// The monitors the process made, in order; safe from the extensions' threads.
struct Monitors {
  std::mutex mutex;  // guards the field below
  std::vector<std::shared_ptr<ManualPathMonitor>> made;

  std::shared_ptr<ManualPathMonitor> at(std::size_t i) {
    std::lock_guard lock(mutex);
    return made.at(i);
  }
};

// The service's web origin by a host name: links take the quivel's username as a label in front,
// which the service's own origin, an IP address, cannot.
inline url::URL namedWebOrigin(const testing::FakeService& service) {
  return service.webBaseURL().withHost("localhost");
}

inline extension::ExtensionServices loopbackServices(const testing::FakeService& service,
                                                     std::shared_ptr<keychain::SecureStore> secure,
                                                     std::shared_ptr<Monitors> monitors,
                                                     extension::ContentDownloading download = {}) {
  return extension::ExtensionServices{
      OrvaneEnvironment::custom(service.apiBaseURL(), namedWebOrigin(service)),
      std::move(secure),
      std::make_shared<http::URLSession>(),
      [monitors] {
        auto monitor = std::make_shared<ManualPathMonitor>();
        std::lock_guard lock(monitors->mutex);
        monitors->made.push_back(monitor);
        return monitor;
      },
      std::move(download),
  };
}

struct ExtensionFixture {
  static constexpr const char* domain = "q1";

  ExtensionFixture() : ExtensionFixture([](extension::ExtensionServices&) {}) {}
  // adjust changes the process's services before the process is made (the desktop stand-ins).
  explicit ExtensionFixture(const std::function<void(extension::ExtensionServices&)>& adjust)
      : process(makeProcess(adjust)) {
    service.addUser("u1", "u1@example.com");
    service.addQuivel("u1", "q1", "Acme", "acme");
    TokenStore(secure).save(service.signIn("u1"));
  }

  // Opens the test's handle on the database file (before the host, so the file exists).
  std::shared_ptr<SyncDatabase> openDatabase() {
    return std::make_shared<SyncDatabase>(SyncDatabase::appGroupURL());
  }

  void start() { host.addDomain({domain, "Acme"}); }

  testing::ScratchHome home;
  testing::FakeService service;
  std::shared_ptr<keychain::InMemorySecureStore> secure = std::make_shared<keychain::InMemorySecureStore>();
  std::shared_ptr<Monitors> monitors = std::make_shared<Monitors>();
  std::shared_ptr<const extension::ExtensionProcess> process;
  fileprovider::host::TestHost host{home.path() / "host", extension::extensionFactory(process)};

 private:
  std::shared_ptr<const extension::ExtensionProcess> makeProcess(
      const std::function<void(extension::ExtensionServices&)>& adjust) {
    auto services = loopbackServices(service, secure, monitors);
    adjust(services);
    return std::make_shared<extension::ExtensionProcess>(std::move(services));
  }
};

// A row of this fixture's domain with the fields every row needs; files are regular and have no
// size until a test gives one.
inline SyncItem row(std::string id, std::optional<std::string> parent, std::string entity = "file",
                    std::string name = "") {
  SyncItem s = test::makeItem(std::move(id), ExtensionFixture::domain, std::move(parent), std::move(entity),
                              std::move(name));
  s.size.reset();
  return s;
}

}  // namespace orvane::test
