#pragma once

// Login item for tests: counts registrations and can be told to fail them.

#include "platform/desktop/LoginItem.h"

namespace orvane::test {

class FakeLoginItem final : public desktop::LoginItem {
 public:
  void registerItem() override {
    ++registrations;
    if (failRegistration) throw desktop::LoginItemError(desktop::LoginItemError::Kind::writeFailed, "disk full");
    registered = true;
  }
  void unregisterItem() override { registered = false; }
  desktop::LoginItemStatus status() const override {
    return registered ? desktop::LoginItemStatus::enabled : desktop::LoginItemStatus::notRegistered;
  }

  int registrations = 0;
  bool registered = false;
  bool failRegistration = false;
};

}  // namespace orvane::test
