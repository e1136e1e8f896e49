// Lists a quivel of 100,000 files in 500 folders through the kit's initial listing, then fetches the
// same pages with the same HTTP client and concurrency but builds no record and writes nothing,
// and prints both times, their ratio and the listing's peak RSS. The fetch-only pass is the floor
// the listing is measured against. The loopback service runs in a forked child so that its
// memory stays out of the measured RSS.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ForkedService.h"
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
constexpr int kFoldersPerWorkspace = 100;
constexpr int kFilesPerFolder = 200;
constexpr std::int64_t kFiles = std::int64_t{kWorkspaces} * kFoldersPerWorkspace * kFilesPerFolder;
constexpr std::int64_t kItems = kWorkspaces + std::int64_t{kWorkspaces} * kFoldersPerWorkspace + kFiles;
constexpr const char* kQuivel = "q1";
using bench::fail;
using bench::systemError;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The parsed body of a 2xx answer.
json::Value fetch(const APIClient& api, const std::string& path, QueryItems query = {}) {
  http::Result result = api.send(RequestSpec{path, "GET", kQuivel, std::move(query), {}, {}});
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

double peakRSSMegabytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) fail(systemError("getrusage"));
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    bench::ForkedService service([](testing::FakeService& s) {
      s.addUser("u1", "u1@example.com");
      s.addQuivel("u1", kQuivel, "Acme", "acme");
      s.seedLargeQuivel(kQuivel, kWorkspaces, kFoldersPerWorkspace, kFilesPerFolder);
      return s.signIn("u1");
    });
    const bench::ScratchDirectory scratch(argc, argv);
    const bench::ClientStack client(service.info());

    double listing = 0;
    {
      const auto database = std::make_shared<const SyncDatabase>(scratch.path() / "SyncDatabase.sqlite");
      const BootstrapService bootstrap(client.api, database);
      const auto start = Clock::now();
      const std::int64_t written = bootstrap.bootstrap(kQuivel, kQuivel);
      listing = seconds(Clock::now() - start);
      if (written != kItems) fail("the listing wrote " + std::to_string(written) + " items");
    }
    // A high-water mark: read before the fetch-only pass, which only adds less.
    const double rss = peakRSSMegabytes();

    const auto start = Clock::now();
    const std::int64_t fetched = fetchOnly(*client.api);
    const double fetchOnlySeconds = seconds(Clock::now() - start);
    if (fetched != kFiles) fail("fetch only read " + std::to_string(fetched) + " files");

    std::printf("initial listing: %.2f s; fetch only: %.2f s; ratio %.2f; peak RSS of the listing: %.0f MB\n",
                listing, fetchOnlySeconds, listing / fetchOnlySeconds, rss);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-initial-listing: %s\n", e.what());
    status = 1;
  }
  return status;
}
