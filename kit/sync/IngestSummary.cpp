/*
 * Folds one page's summary into a running one: counts add up, parent ids join as a set, and
 * applied ids are appended in order.
 */
#include "kit/sync/IngestSummary.h"

namespace orvane {

void IngestSummary::merge(const IngestSummary& page) {
  changedParentIds.insert(page.changedParentIds.begin(), page.changedParentIds.end());
  appliedCount += page.appliedCount;
  parkedCount += page.parkedCount;
  droppedCount += page.droppedCount;
  failedCount += page.failedCount;
  appliedEntityIds.insert(appliedEntityIds.end(), page.appliedEntityIds.begin(), page.appliedEntityIds.end());
}

}  // namespace orvane
