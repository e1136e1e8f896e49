#pragma once

// A signed-in client stack against the loopback service and a mirror database file.

#include <memory>

#include "DatabaseFixture.h"
#include "testing/ClientStack.h"

namespace orvane::test {

struct SyncNetworkFixture : NetworkFixture {
  SyncNetworkFixture() : NetworkFixture(100000) {}

  TemporaryDirectory directory;
  std::shared_ptr<SyncDatabase> db = std::make_shared<SyncDatabase>(directory.path() / "SyncDatabase.sqlite");
  // The fixture owns the client; the services only borrow it.
  std::shared_ptr<const APIClient> api{std::shared_ptr<const APIClient>(), &client};
};

}  // namespace orvane::test
