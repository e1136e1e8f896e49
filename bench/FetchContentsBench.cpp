// Fetches a 1 GiB file through the extension, driven by the test host as the system drives it
// (mirror row read, hydration lookup for a signed address, download to a file with its digest,
// base recorded in the mirror, file handed over), then downloads the same signed address with a
// plain libcurl GET to a file, which is the limit. Prints both rates, best of several alternating
// runs, and their ratio. The service runs in a forked child so that neither its memory nor its
// threads count against the client.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchFiles.h"
#include "ForkedService.h"
#include "LargeFileService.h"
#include "PlainGet.h"
#include "ScratchDirectory.h"
#include "fileprovider/FileProviderExtension.h"
#include "kit/sync/SyncDatabase.h"
#include "kit/writeback/ContentHasher.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/host/TestHost.h"
#include "testing/ManualPathMonitor.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
using bench::fail;
using bench::LargeFile;

constexpr int kRuns = 3;
// The host's wait for one completion: far beyond a gigabyte over loopback, short of forever.
constexpr auto kCompletionLimit = std::chrono::minutes(5);

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double mb(std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

double fetchThroughHost(fileprovider::host::TestHost& host, const SyncDatabase& db, const std::string& expected) {
  db.clearBase(LargeFile::file);
  const auto start = Clock::now();
  const auto reply = host.fetchContents(LargeFile::quivel, LargeFile::file);
  const double elapsed = seconds(Clock::now() - start);
  if (reply.error) fail("fetchContents failed: " + fileprovider::errorDescription(reply.error));
  if (!reply.contents || static_cast<std::int64_t>(std::filesystem::file_size(*reply.contents)) != LargeFile::size) {
    fail("fetchContents: short file");
  }
  const auto row = db.item(LargeFile::file);
  if (!row || row->baseContentSha256 != expected) fail("fetchContents recorded another digest");
  std::filesystem::remove(*reply.contents);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    bench::LargeFileBench setup(argc, argv);
    const std::filesystem::path downloads = setup.scratch.path() / "downloads";
    std::filesystem::create_directories(downloads);
    const std::string expected = ContentHasher::sha256(setup.content);

    const bench::ClientStack client(setup.service.info());
    const auto db = std::make_shared<SyncDatabase>(SyncDatabase::appGroupURL());
    bench::seedLargeFileMirror(*db);
    auto process = std::make_shared<extension::ExtensionProcess>(extension::ExtensionServices{
        client.environment, client.secure, client.session,
        [] { return std::make_shared<test::ManualPathMonitor>(); }, {}});
    fileprovider::host::TestHost host(setup.scratch.path() / "host", extension::extensionFactory(process),
                                      kCompletionLimit);
    host.addDomain({LargeFile::quivel, "Acme"});
    const url::URL address = bench::hydrationAddress(*client.api);

    double plainBest = 1e300, fetchBest = 1e300;
    for (int run = 0; run < kRuns; ++run) {
      plainBest = std::min(plainBest, bench::plainGet(address, downloads / "plain.bin", LargeFile::size));
      fetchBest = std::min(fetchBest, fetchThroughHost(host, *db, expected));
    }
    host.verify();

    const double plainRate = mb(LargeFile::size) / plainBest;
    const double fetchRate = mb(LargeFile::size) / fetchBest;
    std::printf("1 GiB fetch over loopback to a file, best of %d runs (MB = 10^6 bytes):\n", kRuns);
    std::printf("  %-40s %8.0f MB/s\n", "plain libcurl GET to a file:", plainRate);
    std::printf("  %-40s %8.0f MB/s  ratio %.2f (goal >= 0.80)\n", "fetchContents through the test host:", fetchRate,
                fetchRate / plainRate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-fetch-contents: %s\n", e.what());
    status = 1;
  }
  return status;
}
