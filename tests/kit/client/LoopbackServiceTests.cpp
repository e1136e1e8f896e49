#include "kit/client/LoopbackService.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Kind = LoopbackServiceError::Kind;

TEST(LoopbackService, OnlyAnOriginOnThisMachineIsTaken) {
  struct Case {
    const char* value;
    std::optional<std::string> api;  // the API the environment names, when taken
    std::optional<Kind> refused;
  };
  const Case cases[] = {
      {nullptr, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api", std::nullopt},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/api", std::nullopt},
      {"http://localhost:9", "http://localhost:9/api", std::nullopt},
      {"http://[::1]:9", "http://[::1]:9/api", std::nullopt},
      {"https://api.example.com", std::nullopt, Kind::notLoopback},
      {"http://127.0.0.2:8080", std::nullopt, Kind::notLoopback},
      {"http://127.0.0.1.example.com", std::nullopt, Kind::notLoopback},
      {"http://127.0.0.1:8080/api", std::nullopt, Kind::malformed},
      {"http://me@127.0.0.1:8080", std::nullopt, Kind::malformed},
      {"ftp://127.0.0.1", std::nullopt, Kind::malformed},
      {"127.0.0.1:8080", std::nullopt, Kind::malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    try {
      const auto environment = loopbackEnvironment(c.value);
      EXPECT_FALSE(c.refused);
      ASSERT_EQ(environment.has_value(), c.api.has_value());
      if (!environment) continue;
      EXPECT_EQ(environment->apiBaseURL().string(), *c.api);
      // The web base is the origin itself, so adding /api to it must give the API base.
      EXPECT_EQ(environment->webBaseURL().string() + "/api", *c.api);
    } catch (const LoopbackServiceError& error) {
      EXPECT_EQ(std::optional(error.kind), c.refused) << error.what();
    }
  }
}

}  // namespace
}  // namespace orvane
