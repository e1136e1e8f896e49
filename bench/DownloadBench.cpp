// Downloads a 1 GiB file of pseudo-random bytes from a signed address of the loopback service:
// the URL session's download to a file, the same followed by the content digest read back from
// the file, the same hashing the bytes as they arrive, and a plain libcurl GET of the same address
// written to a file, which is the limit they are measured against. Prints the rates and the
// session/curl ratios. The service runs in a forked child so that neither its memory nor its
// threads count against the client.

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchFiles.h"
#include "ForkedService.h"
#include "ScratchDirectory.h"
#include "kit/client/APIClient.h"
#include "kit/writeback/ContentHasher.h"
#include "platform/crypto/Crypto.h"
#include "platform/http/URLSession.h"
#include "testing/fakeservice/FakeService.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
using bench::fail;

constexpr std::int64_t kFileSize = std::int64_t{1} << 30;
// Each path runs this many times, alternating, and its best run counts, so that neither page-cache
// warm-up nor a noisy moment favours one of them.
constexpr int kRuns = 3;
constexpr const char* kQuivel = "q1";
constexpr const char* kFile = "f1";
constexpr const char* kVersion = "v1";
// The plain GET gives up when less than a byte a second moves for this long, as the session does.
constexpr long kStallSeconds = 60;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double mb(std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

url::URL downloadAddress(const APIClient& api) {
  auto record = api.get<FileDTO>(APIPath("files").segment(kFile), kQuivel, {{"intent", "hydration"}});
  if (!record.data || !record.data->downloadUrl) fail("the hydration lookup gave no download address");
  auto parsed = url::URL::parse(*record.data->downloadUrl);
  if (!parsed) fail("the service handed out an unreadable URL");
  return *parsed;
}

size_t writeToFile(char* data, size_t size, size_t count, void* userdata) {
  const int fd = *static_cast<const int*>(userdata);
  std::size_t left = size * count;
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return size * count;
}

// The limit: libcurl's own GET with its default settings, writing each piece to the file.
double plainGet(const url::URL& from, const std::filesystem::path& to) {
  double elapsed = 0;
  {
    bench::FileDescriptor output(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    int fd = output.get();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) fail("curl_easy_init failed");
    const std::string address = from.string();
    curl_easy_setopt(easy.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &writeToFile);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &fd);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, kStallSeconds);

    const auto start = Clock::now();
    const CURLcode code = curl_easy_perform(easy.get());
    elapsed = seconds(Clock::now() - start);
    // Only the code's text: curl's error buffer could quote the URL, whose query is a credential.
    if (code != CURLE_OK) fail(std::string("plain GET: ") + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) fail("plain GET answered HTTP " + std::to_string(status));
  }
  if (static_cast<std::int64_t>(std::filesystem::file_size(to)) != kFileSize) fail("plain GET: short file");
  std::filesystem::remove(to);
  return elapsed;
}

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
    bench::ForkedService service([&content](testing::FakeService& s) {
      s.addUser("u1", "u1@example.com");
      s.addQuivel("u1", kQuivel, "Acme", "acme");
      s.addWorkspace(kQuivel, "w1", "Downloads");
      s.addFile(kQuivel, "w1", std::nullopt, kFile, "content.bin",
                {.size = static_cast<double>(kFileSize), .activeVersionId = kVersion});
      s.setVersionFile(kFile, kVersion, content);
      return s.signIn("u1");
    });
    bench::writeRandomFile(content, kFileSize);
    const std::string expected = ContentHasher::sha256(content);

    const bench::ClientStack client(service.info());
    const url::URL address = downloadAddress(*client.api);

    double plainBest = 1e300, kitBest = 1e300, readBackBest = 1e300, arrivingBest = 1e300;
    for (int run = 0; run < kRuns; ++run) {
      plainBest = std::min(plainBest, plainGet(address, downloads / "plain.bin"));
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
