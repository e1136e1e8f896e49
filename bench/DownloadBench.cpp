// Downloads a 1 GiB file of pseudo-random bytes from a signed address of the loopback service:
// the URL session's download to a file, the same followed by the content digest read back from
// the file, the same hashing the bytes as they arrive, and a plain libcurl GET of the same address
// written to a file, which is the limit they are measured against. Prints the rates and the
// session/curl ratios. The service runs in a forked child so that neither its memory nor its
// threads count against the client.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchFiles.h"
#include "ForkedService.h"
#include "LargeFileService.h"
#include "PlainGet.h"
#include "ScratchDirectory.h"
#include "kit/writeback/ContentHasher.h"
#include "platform/crypto/Crypto.h"
#include "platform/http/URLSession.h"
#include "testing/fakeservice/FakeService.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
using bench::fail;

constexpr std::int64_t kFileSize = bench::LargeFile::size;
// Each path runs this many times, alternating, and its best run counts, so that neither page-cache
// warm-up nor a noisy moment favours one of them.
constexpr int kRuns = 3;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double mb(std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

enum class Digest { none, readBack, asBytesArrive };

struct KitRun {
  double seconds = 0;
  std::string digest;
};

KitRun kitDownload(http::URLSession& session, const url::URL& from, const std::filesystem::path& directory,
                   Digest digest) {
  http::Request request(from);
  crypto::Sha256 hash;
  if (digest == Digest::asBytesArrive) {
    request.onBodyChunk = [&hash](std::span<const std::byte> bytes) { hash.update(bytes.data(), bytes.size()); };
  }
  KitRun run;
  const auto start = Clock::now();
  const http::DownloadResult result = session.download(request, directory);
  if (digest == Digest::readBack) run.digest = ContentHasher::sha256(result.file);
  if (digest == Digest::asBytesArrive) run.digest = crypto::hexLower(hash.finish());
  run.seconds = seconds(Clock::now() - start);
  if (result.response.statusCode != 200) fail("download answered HTTP " + std::to_string(result.response.statusCode));
  if (static_cast<std::int64_t>(std::filesystem::file_size(result.file)) != kFileSize) fail("download: short file");
  std::filesystem::remove(result.file);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    // Made before the fork, which must come before any thread; the child never removes it.
    const bench::ScratchDirectory scratch(argc, argv);
    const std::filesystem::path content = scratch.path() / "content.bin";
    const std::filesystem::path downloads = scratch.path() / "downloads";
    std::filesystem::create_directories(downloads);
    bench::ForkedService service(
        [&content](testing::FakeService& s) { return bench::seedLargeFile(s, content); });
    bench::writeRandomFile(content, kFileSize);
    const std::string expected = ContentHasher::sha256(content);

    const bench::ClientStack client(service.info());
    const url::URL address = bench::hydrationAddress(*client.api);

    double plainBest = 1e300, kitBest = 1e300, readBackBest = 1e300, arrivingBest = 1e300;
    for (int run = 0; run < kRuns; ++run) {
      plainBest = std::min(plainBest, bench::plainGet(address, downloads / "plain.bin", kFileSize));
      kitBest = std::min(kitBest, kitDownload(*client.session, address, downloads, Digest::none).seconds);
      const KitRun readBack = kitDownload(*client.session, address, downloads, Digest::readBack);
      const KitRun arriving = kitDownload(*client.session, address, downloads, Digest::asBytesArrive);
      if (readBack.digest != expected || arriving.digest != expected) fail("a download's digest differs");
      readBackBest = std::min(readBackBest, readBack.seconds);
      arrivingBest = std::min(arrivingBest, arriving.seconds);
    }

    const double plainRate = mb(kFileSize) / plainBest;
    auto line = [plainRate](const char* label, double best) {
      const double rate = mb(kFileSize) / best;
      std::printf("  %-40s %8.0f MB/s  ratio %.2f (goal >= 0.80)\n", label, rate, rate / plainRate);
    };
    std::printf("1 GiB download over loopback to a file, best of %d runs (MB = 10^6 bytes):\n", kRuns);
    std::printf("  %-40s %8.0f MB/s\n", "plain libcurl GET to a file:", plainRate);
    line("session download:", kitBest);
    line("session download, digest read back:", readBackBest);
    line("session download, hashed as it arrives:", arrivingBest);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-download: %s\n", e.what());
    status = 1;
  }
  return status;
}
