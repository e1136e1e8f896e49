// Lists a quivel of 100,000 files in 500 folders through the kit's initial listing, then fetches the
// same pages with the same HTTP client and concurrency but builds no record and writes nothing,
// and prints both times (after a warm-up pass, the best of three alternating rounds each), their
// ratio and the listing's peak RSS. The fetch-only pass is the floor the listing is measured
// against. Then lists a quivel of the same shape ten times as large (1,000,000 files in 5,000
// folders) and prints its peak RSS and its time per file against the best 100,000 round's, and
// last the time plain SQLite takes to insert the first listing's rows, a page to a transaction.
// The loopback service runs in a forked child so that its memory stays out of the measured RSS.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ForkedService.h"
#include "RawItemInsert.h"
#include "ScratchDirectory.h"
#include "kit/client/APIClient.h"
#include "kit/client/DesktopAuthClient.h"
#include "kit/sync/BootstrapService.h"
#include "kit/sync/SyncDatabase.h"
#include "platform/keychain/SecureStore.h"
#include "platform/log/Log.h"
#include "testing/fakeservice/FakeService.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr int kWorkspaces = 5;
constexpr int kFilesPerFolder = 200;
constexpr int kRounds = 3;

// A quivel of kWorkspaces workspaces, each with the same number of folders of kFilesPerFolder files.
struct Shape {
  const char* quivel;
  int foldersPerWorkspace;
  std::int64_t files() const { return std::int64_t{kWorkspaces} * foldersPerWorkspace * kFilesPerFolder; }
  std::int64_t items() const { return kWorkspaces + std::int64_t{kWorkspaces} * foldersPerWorkspace + files(); }
};
constexpr Shape kListed{"q1", 100};
constexpr Shape kScaled{"q2", 1000};
using bench::fail;
using bench::systemError;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The parsed body of a 2xx answer.
json::Value fetch(const APIClient& api, const std::string& path, QueryItems query = {}) {
  http::Result result = api.send(RequestSpec{path, "GET", kListed.quivel, std::move(query), {}, {}});
  if (result.response.statusCode < 200 || result.response.statusCode > 299) {
    fail(path + " answered HTTP " + std::to_string(result.response.statusCode));
  }
  return json::parse(result.body);
}

QueryItems containerQuery(const std::string& workspaceId) {
  return {{"workspaceId", workspaceId}, {"propagate", "true"}, {"trashed", "false"}};
}

// One workspace's folders and file pages, reading only what says when the paging ends.
std::int64_t fetchWorkspace(const APIClient& api, const std::string& workspaceId) {
  fetch(api, "folders", containerQuery(workspaceId));
  std::int64_t rows = 0;
  for (std::int64_t page = 1;; ++page) {
    QueryItems query = containerQuery(workspaceId);
    query.push_back({"page", std::to_string(page)});
    query.push_back({"limit", std::to_string(BootstrapService::filesPageLimit)});
    const json::Value body = fetch(api, "files", std::move(query));
    const auto data = body.find("data");
    const std::size_t size = data != body.end() && data->is_array() ? data->size() : 0;
    rows += static_cast<std::int64_t>(size);
    if (size == 0) return rows;
    const auto metadata = body.find("metadata");
    if (metadata == body.end() || !metadata->is_object()) fail("files answer without metadata");
    const auto total = metadata->find("total");
    if (total == metadata->end() || !total->is_number()) fail("files answer without total");
    if (rows >= static_cast<std::int64_t>(std::llround(total->get<double>()))) return rows;
  }
}

// The requests of the listing, with at most as many workspaces at a time as it walks.
std::int64_t fetchOnly(const APIClient& api) {
  fetch(api, "sync/cursor");
  const json::Value workspaces = fetch(api, "workspaces");
  std::vector<std::string> workspaceIds;
  for (const auto& w : workspaces.at("data")) workspaceIds.push_back(w.at("id").get<std::string>());

  std::atomic<std::size_t> next{0};
  std::atomic<std::int64_t> rows{0};
  std::mutex mutex;
  std::string failure;
  {
    std::vector<std::jthread> walkers;
    const auto count = std::min<std::size_t>(workspaceIds.size(), BootstrapService::maxConcurrentWorkspaceWalks);
    for (std::size_t t = 0; t < count; ++t) {
      walkers.emplace_back([&] {
        for (std::size_t i = next++; i < workspaceIds.size(); i = next++) {
          try {
            rows += fetchWorkspace(api, workspaceIds[i]);
          } catch (const std::exception& e) {
            std::lock_guard lock(mutex);
            if (failure.empty()) failure = e.what();
            next = workspaceIds.size();
          }
        }
      });
    }
  }
  if (!failure.empty()) fail("fetch only: " + failure);
  return rows;
}

// The client's peak RSS since the last reset (VmHWM); the service is another process.
double peakRSSMegabytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) fail(systemError("/proc/self/status"));
  char line[256];
  long kilobytes = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) break;
  }
  std::fclose(status);
  if (kilobytes < 0) fail("no VmHWM in /proc/self/status");
  return static_cast<double>(kilobytes) / 1024.0;
}

// Starts the peak over from the current RSS.
void resetPeakRSS() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) fail(systemError("/proc/self/clear_refs"));
  const bool written = ::write(fd, "5", 1) == 1;
  ::close(fd);
  if (!written) fail(systemError("resetting the peak RSS"));
}

struct ListingRun {
  double seconds = 0;
  double peakMegabytes = 0;
};

ListingRun list(const bench::ClientStack& client, const std::filesystem::path& file, const Shape& shape) {
  const auto database = std::make_shared<const SyncDatabase>(file);
  const BootstrapService bootstrap(client.api, database);
  resetPeakRSS();
  const auto start = Clock::now();
  const std::int64_t written = bootstrap.bootstrap(shape.quivel, shape.quivel);
  ListingRun run{seconds(Clock::now() - start), peakRSSMegabytes()};
  if (written != shape.items()) fail("the listing wrote " + std::to_string(written) + " items");
  return run;
}

double microsecondsPerFile(const ListingRun& run, const Shape& shape) {
  return run.seconds * 1e6 / static_cast<double>(shape.files());
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    bench::ForkedService service([](testing::FakeService& s) {
      s.addUser("u1", "u1@example.com");
      for (const Shape& shape : {kListed, kScaled}) {
        s.addQuivel("u1", shape.quivel, "Acme", shape.quivel);
        s.seedLargeQuivel(shape.quivel, kWorkspaces, shape.foldersPerWorkspace, kFilesPerFolder);
      }
      return s.signIn("u1");
    });
    const bench::ScratchDirectory scratch(argc, argv);
    const bench::ClientStack client(service.info());

    // A pass first that nothing is measured from, so that neither side pays for a cold service;
    // then the two alternate, and each keeps its best round.
    if (fetchOnly(*client.api) != kListed.files()) fail("the warm-up pass read the wrong number of files");
    ListingRun listed{1e9, 0};
    double fetchOnlySeconds = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      const auto file = scratch.path() / ("listed-" + std::to_string(round) + ".sqlite");
      const ListingRun run = list(client, file, kListed);
      listed.seconds = std::min(listed.seconds, run.seconds);
      listed.peakMegabytes = std::max(listed.peakMegabytes, run.peakMegabytes);
      const auto start = Clock::now();
      const std::int64_t fetched = fetchOnly(*client.api);
      fetchOnlySeconds = std::min(fetchOnlySeconds, seconds(Clock::now() - start));
      if (fetched != kListed.files()) fail("fetch only read " + std::to_string(fetched) + " files");
    }
    std::printf("initial listing of 100,000 files: %.2f s; fetch only: %.2f s; ratio %.2f; peak RSS of the listing: "
                "%.0f MB (best of %d rounds each, peak the highest)\n",
                listed.seconds, fetchOnlySeconds, listed.seconds / fetchOnlySeconds, listed.peakMegabytes, kRounds);

    const ListingRun scaled = list(client, scratch.path() / "scaled.sqlite", kScaled);
    std::printf("initial listing of 1,000,000 files in 5,000 folders: %.2f s; peak RSS %.0f MB; time per file %.2f us "
                "against %.2f us at 100,000 files; ratio %.2f\n",
                scaled.seconds, scaled.peakMegabytes, microsecondsPerFile(scaled, kScaled),
                microsecondsPerFile(listed, kListed),
                microsecondsPerFile(scaled, kScaled) / microsecondsPerFile(listed, kListed));

    // The write floor: the first listing's rows inserted with plain SQLite, a page at a time.
    const std::vector<SyncItem> rows = SyncDatabase(scratch.path() / "listed-0.sqlite").allItems(kListed.quivel);
    const double raw = bench::rawInsert(scratch.path() / "raw.sqlite", rows, BootstrapService::filesPageLimit);
    std::printf("raw SQLite insert of the first listing's %zu rows, %d to a transaction: %.2f s; listing / raw %.2f\n",
                rows.size(), BootstrapService::filesPageLimit, raw, listed.seconds / raw);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-initial-listing: %s\n", e.what());
    status = 1;
  }
  return status;
}
