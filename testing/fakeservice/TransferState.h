#pragma once

// The Transfers each quivel made, the plans that limit their options, and the limits a test
// switched on.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "kit/client/ServiceRecords.h"
#include "testing/fakeservice/FakeTransfer.h"
#include "testing/fakeservice/ModelClock.h"

namespace orvane::testing {

struct TransferRecord {
  FakeTransfer transfer;
  std::uint64_t sequence = 0;  // creation order, for newest-first listings
  // Files whose uploads into this Transfer were handed out: file id to storage key.
  std::map<std::string, std::string> mintedFiles;
  ModelTime createdAt;
  ModelTime expiresAt;
  bool completed = false;  // stays set when a completed Transfer expires
  int zipReadyAfterPolls = 1;  // fixed when it completes
  int pollsSinceCompletion = 0;
  bool zipFailed = false;
  std::optional<std::string> zipKey;
};

struct TransferState {
  std::map<std::string, TransferRecord> transfers;  // by id
  std::map<std::string, PlanDTO> plans;             // by quivel; a quivel without one allows both options
  std::optional<std::int64_t> sizeLimit;            // bytes
  std::optional<int> quota;                         // Transfers per quivel
  int zipReadyAfterPolls = 1;
  std::uint64_t issued = 0;  // numbers Transfer ids
};

}  // namespace orvane::testing
