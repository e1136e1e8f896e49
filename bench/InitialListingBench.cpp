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
constexpr auto kServiceStartLimit = std::chrono::seconds(60);
constexpr auto kServiceExitLimit = std::chrono::seconds(10);

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the parent is gone; nothing left to tell
    done += static_cast<std::size_t>(n);
  }
}

// The child: serves the seeded quivel until the parent closes its end of the pipe or sends SIGTERM.
int runService(int reportFd, int lifelineFd) {
  // Blocked before the server starts its threads, so only the signalfd below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

  try {
    testing::FakeService service(0);
    service.addUser("u1", "u1@example.com");
    service.addQuivel("u1", kQuivel, "Acme", "acme");
    service.seedLargeQuivel(kQuivel, kWorkspaces, kFoldersPerWorkspace, kFilesPerFolder);
    const TokenPair tokens = service.signIn("u1");
    writeAll(reportFd, "ok\n" + std::to_string(service.port()) + "\n" + tokens.accessToken + "\n" +
                           tokens.refreshToken + "\n");
    ::close(reportFd);

    pollfd fds[2] = {{lifelineFd, POLLIN, 0}, {signalFd, POLLIN, 0}};
    const nfds_t count = signalFd >= 0 ? 2 : 1;
    for (;;) {
      const int ready = ::poll(fds, count, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents != 0) break;
      if (fds[0].revents != 0) {
        char byte;
        if (::read(lifelineFd, &byte, 1) <= 0) break;  // EOF: the parent is done or gone
      }
    }
  } catch (const std::exception& e) {
    writeAll(reportFd, std::string("error\n") + e.what() + "\n");
    return 1;
  }
  return 0;
}

struct ServiceInfo {
  int port = 0;
  TokenPair tokens;
};

// Reads the child's report, waiting at most kServiceStartLimit in all.
ServiceInfo readServiceInfo(int fd) {
  const auto deadline = Clock::now() + kServiceStartLimit;
  std::string text;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) fail("the fake service did not start within 60 s");
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail(systemError("poll"));
    if (ready == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(systemError("read"));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }

  std::istringstream lines(text);
  std::string status, port;
  ServiceInfo info;
  std::getline(lines, status);
  if (status == "error") {
    std::string detail;
    std::getline(lines, detail);
    fail("the fake service failed: " + detail);
  }
  if (status != "ok" || !std::getline(lines, port) || !std::getline(lines, info.tokens.accessToken) ||
      !std::getline(lines, info.tokens.refreshToken)) {
    fail("the fake service exited before reporting its port");
  }
  info.port = std::stoi(port);
  return info;
}

// The client stack of one signed-in process, with a bucket large enough that it never waits.
struct Client {
  explicit Client(const ServiceInfo& info)
      : secure(std::make_shared<keychain::InMemorySecureStore>()),
        tokens(secure),
        session(std::make_shared<http::URLSession>()),
        environment(OrvaneEnvironment::custom(url("/api", info.port), url("", info.port))),
        auth(environment, session),
        refresher(std::make_shared<TokenRefresher>(tokens, auth)),
        limiter(std::make_shared<RateLimiter>(6'000'000, 1'000'000)),
        api(std::make_shared<const APIClient>(environment, session, tokens, refresher, limiter)) {
    tokens.save(info.tokens);
  }

  static url::URL url(const std::string& path, int port) {
    auto parsed = url::URL::parse("http://127.0.0.1:" + std::to_string(port) + path);
    if (!parsed) fail("bad service URL");
    return *parsed;
  }

  std::shared_ptr<keychain::InMemorySecureStore> secure;
  TokenStore tokens;
  std::shared_ptr<http::URLSession> session;
  OrvaneEnvironment environment;
  DesktopAuthClient auth;
  std::shared_ptr<TokenRefresher> refresher;
  std::shared_ptr<RateLimiter> limiter;
  std::shared_ptr<const APIClient> api;
};

// Drops the request log, which would otherwise bury the result and any failure on stderr.
class DiscardingSink final : public log::Sink {
 public:
  void write(const log::Entry&) override {}
};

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

// Stops the child and reaps it, killing it when it does not leave in time.
void stopService(pid_t child) {
  ::kill(child, SIGTERM);
  const auto deadline = Clock::now() + kServiceExitLimit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) return;
    if (Clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Both pipes before the fork; no thread exists yet, so the child may start its own.
  int report[2];
  int lifeline[2];
  if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(lifeline, O_CLOEXEC) != 0) {
    std::perror("orvane-bench-initial-listing: pipe");
    return 1;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("orvane-bench-initial-listing: fork");
    return 1;
  }
  if (child == 0) {
    ::close(report[0]);
    ::close(lifeline[1]);
    ::_exit(runService(report[1], lifeline[0]));
  }
  ::close(report[1]);
  ::close(lifeline[0]);
  log::setSink(std::make_shared<DiscardingSink>());

  int status = 0;
  try {
    const bench::ScratchDirectory scratch(argc, argv);
    const ServiceInfo info = readServiceInfo(report[0]);
    Client client(info);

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

  ::close(lifeline[1]);
  ::close(report[0]);
  stopService(child);
  return status;
}
