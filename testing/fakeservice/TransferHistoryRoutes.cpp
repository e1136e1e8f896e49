// The quivel's past Transfers, a page at a time, and the plan that limits a Transfer's options.

#include <cstdint>

#include "testing/fakeservice/QueryParameters.h"
#include "testing/fakeservice/QuivelScope.h"
#include "testing/fakeservice/Routes.h"
#include "testing/fakeservice/Transfers.h"
#include "testing/fakeservice/WriteAnswers.h"

namespace orvane::testing {
namespace {

// The page size used when the request gives no limit.
constexpr std::size_t defaultHistoryLimit = 20;

json::Value historyRow(const TransferRecord& record) {
  const FakeTransfer& transfer = record.transfer;
  json::Value row = json::Value::object();
  row["transfer"] = transfers::describe(record);
  // Counts the chosen existing files plus the files uploaded into the Transfer. The view and
  // download counts are always 0 here.
  row["files_count"] = static_cast<std::uint64_t>(transfer.fileIds.size() + transfer.files.size());
  row["folders_count"] = static_cast<std::uint64_t>(transfer.folderIds.size());
  row["view_count"] = 0;
  row["download_count"] = 0;
  return row;
}

ServiceResponse history(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const std::size_t page = query::positive(request, "page", 1);
  const std::size_t limit = query::positive(request, "limit", defaultHistoryLimit);
  json::Value body = json::Value::object();
  body["data"] = json::Value::array();
  // The rows are built inside the lock because records points into the state; only the total
  // leaves the lambda.
  const std::size_t total = model.withState([&](const ServiceState& state) {
    const auto records = transfers::completedOf(state.transfers, quivelId);
    // Worked out by division, so a huge page or limit cannot overflow into an early page.
    const std::size_t pages = records.empty() ? 0 : (records.size() - 1) / limit + 1;
    // With 45 records and a limit of 20, pages is 3: page 3 starts at index 40 and yields 5 rows,
    // while page 4 yields no rows but still reports a total of 45.
    if (page - 1 < pages) {
      const std::size_t first = (page - 1) * limit;
      for (std::size_t i = first; i < records.size() && i - first < limit; ++i) {
        body["data"].push_back(historyRow(*records[i]));
      }
    }
    return records.size();
  });
  body["metadata"] = json::Value::object();
  body["metadata"]["total"] = static_cast<std::uint64_t>(total);
  return jsonResponse(200, body);
}

ServiceResponse actualPlan(ServiceModel& model, const RecordedRequest& request) {
  const std::string quivelId = requireQuivelScope(model, request);
  const PlanDTO plan =
      model.withState([&](const ServiceState& state) { return transfers::planOf(state.transfers, quivelId); });
  return dataResponse(200, json::encode(PlanActualDTO{plan}));
}

}  // namespace

// Both routes are exact GET paths that read the caller's quivel scope.
void addTransferHistoryRoutes(Router& router, ServiceModel& model) {
  router.add("GET", "transfers", [&model](const RecordedRequest& r) { return history(model, r); });
  router.add("GET", "plans/actual", [&model](const RecordedRequest& r) { return actualPlan(model, r); });
}

}  // namespace orvane::testing
