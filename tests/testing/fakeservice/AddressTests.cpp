/*
 * Checks the fake service's addresses: a positive loopback port, a web base equal to the origin,
 * an API base at origin plus "/api", and a refusal to share a port.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/fakeservice/FakeService.h"

namespace orvane::testing {
namespace {

TEST(FakeServiceAddresses, AreTheLoopbackOriginAndItsAPIBase) {
  FakeService service;
  ASSERT_GT(service.port(), 0);
  EXPECT_EQ(service.origin(), "http://127.0.0.1:" + std::to_string(service.port()));
  EXPECT_EQ(service.webBaseURL().string(), service.origin());
  EXPECT_EQ(service.apiBaseURL().string(), service.origin() + "/api");
}

TEST(FakeServiceAddresses, APortInUseIsRefused) {
  FakeService first;
  try {
    // Asking for the port the first instance already holds has to throw cannotListen, so reaching
    // the next line counts as a failure.
    FakeService second(first.port());
    ADD_FAILURE() << "a second service listens on port " << first.port();
  } catch (const FakeServiceError& e) {
    EXPECT_EQ(e.kind, FakeServiceError::Kind::cannotListen);
  }
}

}  // namespace
}  // namespace orvane::testing
