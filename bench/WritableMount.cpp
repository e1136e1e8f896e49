/*
 * Builds the fixture for benchmarks that write into a mount. The constructor points ORVANE_HOME
 * into the scratch folder and starts the forked service, seeded with one user, one quivel and the
 * empty workspace. mount() builds the client stack on its first call and seeds the app-group sync
 * database with the workspace row and a cursor, so later calls reuse both. It then mounts and
 * remounts a fresh BenchMount under the given root. The free helpers write small trees, run and
 * time shell commands, time 4 KiB appends that each end in fdatasync, and take nearest-rank
 * quantiles.
 */
#include "WritableMount.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>

#include "BenchFiles.h"
#include "kit/sync/SyncDatabase.h"
#include "testing/ManualPathMonitor.h"

namespace orvane::bench {
namespace {

// The last argument 1 replaces any ORVANE_HOME inherited from the shell, so every run keeps its
// state under this scratch folder.
const ScratchDirectory& withHome(const ScratchDirectory& scratch) {
  ::setenv("ORVANE_HOME", (scratch.path() / "home").c_str(), 1);
  return scratch;
}

TokenPair seedEmptyWorkspace(testing::FakeService& service) {
  service.addUser("u1", "u1@example.com");
  service.addQuivel("u1", WritableMount::quivel, "Acme", "acme");
  service.addWorkspace(WritableMount::quivel, "w1", WritableMount::workspace);
  return service.signIn("u1");
}

void seedEmptyWorkspaceMirror(const SyncDatabase& db) {
  SyncItem workspace;
  workspace.id = "w1";
  workspace.domainId = WritableMount::quivel;
  workspace.entity = "workspace";
  workspace.name = workspace.finderName = WritableMount::workspace;
  workspace.remoteUpdatedAt = workspace.createdAt = "2026-01-02T03:04:05Z";
  db.upsert({workspace});
  db.setCursor(WritableMount::quivel, "cursor-1");
}

}  // namespace

WritableMount::WritableMount(int argc, char** argv)
    : scratch(argc, argv), service([](testing::FakeService& s) { return seedEmptyWorkspace(s); }) {
  // This runs in the body, after the member initialisers have built both scratch and service.
  withHome(scratch);
}

std::unique_ptr<BenchMount> WritableMount::mount(const std::filesystem::path& root) {
  // The mirror is seeded only once, together with the client; a second mount() finds the workspace
  // row and cursor already in place.
  if (!client_) {
    client_ = std::make_unique<ClientStack>(service.info());
    seedEmptyWorkspaceMirror(SyncDatabase(SyncDatabase::appGroupURL()));
  }
  // Each call of the monitor factory makes a new ManualPathMonitor, so no two mounts share one.
  auto mounted = std::make_unique<BenchMount>(
      root,
      extension::ExtensionServices{client_->environment, client_->secure, client_->session,
                                   [] { return std::make_shared<test::ManualPathMonitor>(); }, {}},
      fileprovider::Domain{quivel, "Acme"});
  mounted->remount();
  return mounted;
}

void writeSmallTree(const std::filesystem::path& root, int folders, int filesPerFolder) {
  for (int d = 0; d < folders; ++d) {
    const auto folder = root / ("folder" + std::to_string(d));
    std::filesystem::create_directories(folder);
    for (int i = 0; i < filesPerFolder; ++i) {
      std::ofstream(folder / ("file" + std::to_string(i) + ".txt"))
          << "the contents of file " << i << " in folder " << d << "\n";
    }
  }
}

void runCommand(const std::string& command) {
  // mkstemp replaces the XXXXXX in place. The descriptor is closed at once because the shell
  // reopens the path for its redirection.
  char log[] = "/tmp/orvane-bench-command-XXXXXX";
  const int fd = ::mkstemp(log);
  if (fd < 0) fail(systemError("mkstemp"));
  ::close(fd);
  // Reading stdin from /dev/null keeps a command that asks for input from waiting. Both stdout and
  // stderr go into the log, so the failure message shows whatever the command printed.
  const int status = std::system(("( " + command + " ) < /dev/null > " + log + " 2>&1").c_str());
  std::ifstream in(log);
  const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(log);
  if (status != 0) fail("'" + command + "' failed: " + printed);
}

double timedCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  runCommand(command);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<double> syncLatencies(const std::filesystem::path& folder, int count) {
  std::filesystem::create_directories(folder);
  // O_APPEND sends every write to the current end, so each iteration adds a new 4 KiB block to the
  // same open file.
  const FileDescriptor file(folder / "synced.bin", O_WRONLY | O_CREAT | O_APPEND);
  const std::string block(4096, 'j');
  std::vector<double> out;
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // A short write counts as a failure, so every timed flush covers exactly one full block.
    if (::write(file.get(), block.data(), block.size()) != static_cast<ssize_t>(block.size())) fail(systemError("write"));
    if (::fdatasync(file.get()) != 0) fail(systemError("fdatasync"));
    out.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return out;
}

double quantile(std::vector<double> samples, double p) {
  if (samples.empty()) fail("no samples");
  std::sort(samples.begin(), samples.end());
  // Nearest rank with 10 samples: p = 0.95 gives ceil(9.5) = 10, which is index 9, the largest
  // sample; p = 0.5 gives rank 5, which is index 4. The clamp maps a rank of 0 to the smallest
  // sample and a p above 1 to the largest.
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

}  // namespace orvane::bench
