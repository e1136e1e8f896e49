#pragma once

// A Transfer as the fake service holds it, for tests to read back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

// One uploaded local file that a completion named.
struct FakeTransferFile {
  std::string fileId;
  std::string name;
  std::int64_t size = 0;
  std::string key;
  std::optional<std::string> relativePath;
};

struct FakeTransfer {
  enum class State { open, completed, cancelled, expired };

  std::string id;
  std::string quivelId;
  std::int64_t size = 0;  // as reserved
  State state = State::open;
  std::vector<FakeTransferFile> files;
  std::vector<std::string> folderIds;  // the synced folders it includes
  std::vector<std::string> fileIds;    // the synced files it includes
  std::optional<std::string> password;
  std::optional<std::int64_t> expiredDays;
  int polls = 0;  // every poll of the Transfer, before and after its completion
};

}  // namespace orvane::testing
