#pragma once

// What one change-feed pull changed in the mirror.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace orvane {

struct IngestSummary {
  // Containers whose children changed; "ROOT" stands for the domain's root container.
  std::set<std::string> changedParentIds;
  std::int64_t appliedCount = 0;
  std::int64_t parkedCount = 0;
  std::int64_t droppedCount = 0;
  std::int64_t failedCount = 0;
  // Applied items in the order applied; an entity applied twice is listed twice.
  std::vector<std::string> appliedEntityIds;

  // Adds another page's summary after this one.
  void merge(const IngestSummary& page);
  bool isEmpty() const { return *this == IngestSummary{}; }

  friend bool operator==(const IngestSummary&, const IngestSummary&) = default;
};

}  // namespace orvane
