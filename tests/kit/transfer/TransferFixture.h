#pragma once

// A signed-in client stack against the loopback service, a Transfer service over it on a manual
// continuous clock, and a scratch directory for local files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/transfer/TransferService.h"
#include "testing/ClientStack.h"
#include "testing/ManualContinuousClock.h"

namespace orvane::test {

struct TransferFixture : NetworkFixture {
  TransferFixture() : NetworkFixture(100000) {}
  ~TransferFixture() { std::filesystem::remove_all(dir); }

  std::filesystem::path file(const std::string& name, const std::string& content) const {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << content;
    return dir / name;
  }
  std::string lastBody(std::string_view method, std::string_view path) const {
    const auto sent = service.requests(method, path);
    return sent.empty() ? std::string() : sent.back().body;
  }

  static std::filesystem::path freshDirectory() {
    auto d = std::filesystem::temp_directory_path() / ("orvane-transfer-" + std::to_string(::getpid()));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
  }

  std::filesystem::path dir = freshDirectory();
  std::shared_ptr<const APIClient> api{std::shared_ptr<const APIClient>(), &client};
  std::shared_ptr<ManualContinuousClock> clock = std::make_shared<ManualContinuousClock>();
  TransferService transfers{api, S3Uploader(session), clock};
};

// The first failure of body as a TransferError kind; fails the test when body succeeds or
// throws anything else.
template <class Body>
TransferError::Kind transferErrorOf(Body&& body) {
  try {
    body();
  } catch (const TransferError& e) {
    return e.kind;
  }
  ADD_FAILURE() << "no TransferError";
  return TransferError::Kind::api;
}

inline std::string patterned(std::size_t n, char seed = 'a') {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed + i % 23);
  return out;
}

}  // namespace orvane::test
