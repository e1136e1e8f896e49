#pragma once

// Another device of the same user, for the mount tests: a client stack with a home and a mirror of
// its own against the same loopback service. It saves a file the way the kit sends any edit, so
// the service holds its version while the mounted device's mirror has not heard of it (that
// device's app pulls the feed later, or never in a test). Calling thread; blocks on the service.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kit/client/APIClient.h"
#include "kit/client/DesktopAuthClient.h"
#include "kit/writeback/WriteBackService.h"
#include "testing/fakeservice/FakeService.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::test {

class OtherClient {
 public:
  // Signs in as userId at service, which must outlive this.
  OtherClient(testing::FakeService& service, const std::string& userId)
      : environment_(OrvaneEnvironment::custom(service.apiBaseURL(), service.webBaseURL())) {
    tokens_.save(service.signIn(userId));
  }

  // Saves bytes as the next version of item, given as this device last synced it. Throws what the
  // kit's upload throws.
  void save(const SyncItem& item, const std::string& bytes) {
    database_->upsert({item});
    const std::filesystem::path file = home_.path() / ("edit-" + std::to_string(++saves_));
    std::ofstream(file, std::ios::binary) << bytes;
    writeBack_.uploadNewVersion(item, file, std::nullopt, item.activeVersionId, item.domainId);
  }

 private:
  testing::ScratchDirectory home_;
  std::shared_ptr<keychain::InMemorySecureStore> secure_ = std::make_shared<keychain::InMemorySecureStore>();
  TokenStore tokens_{secure_};
  std::shared_ptr<http::URLSession> session_ = std::make_shared<http::URLSession>();
  OrvaneEnvironment environment_;
  std::shared_ptr<TokenRefresher> refresher_ =
      std::make_shared<TokenRefresher>(tokens_, DesktopAuthClient(environment_, session_));
  // The test's few saves never wait for a permit.
  std::shared_ptr<RateLimiter> limiter_ = std::make_shared<RateLimiter>(6000, 1000);
  std::shared_ptr<SyncDatabase> database_ = std::make_shared<SyncDatabase>(home_.path() / "SyncDatabase.sqlite");
  WriteBackService writeBack_{std::make_shared<APIClient>(environment_, session_, tokens_, refresher_, limiter_),
                              database_, S3Uploader(session_)};
  int saves_ = 0;
};

}  // namespace orvane::test
