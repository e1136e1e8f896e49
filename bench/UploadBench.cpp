// Uploads a 1 GiB file of pseudo-random bytes to the loopback service three ways: the kit's
// presigned single upload streamed from disk, the kit's multipart parts loop (16 parts of 64 MiB,
// one in memory at a time, as the write-back sends them), and a plain libcurl PUT of the same file,
// which is the limit both are measured against. Prints the rates, the kit/curl ratios and the peak
// RSS growth during the multipart upload. The service runs in a forked child so that neither its
// memory nor its threads count against the client.

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ForkedService.h"
#include "BenchFiles.h"
#include "ScratchDirectory.h"
#include "kit/client/APIClient.h"
#include "kit/client/DesktopAuthClient.h"
#include "kit/writeback/S3Uploader.h"
#include "kit/writeback/WriteBackRecords.h"
#include "platform/keychain/SecureStore.h"
#include "platform/log/Log.h"
#include "testing/fakeservice/FakeService.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kFileSize = std::int64_t{1} << 30;
constexpr std::int64_t kPartSize = std::int64_t{64} << 20;
constexpr int kParts = static_cast<int>(kFileSize / kPartSize);
// Each path runs this many times, alternating, and its best run counts, so that neither page-cache
// warm-up nor a noisy moment favours one of them.
constexpr int kRuns = 3;
constexpr const char* kQuivel = "q1";
constexpr const char* kWorkspace = "w1";
// The plain PUT gives up when less than a byte a second moves for this long, as the kit does.
constexpr long kStallSeconds = 60;

using bench::fail;
using bench::systemError;

url::URL parseURL(const std::string& text) {
  auto parsed = url::URL::parse(text);
  if (!parsed) fail("the service handed out an unreadable URL");
  return *parsed;
}

template <class T>
T dataOf(APIEnvelope<T>&& envelope, const char* what) {
  if (!envelope.data) fail(std::string(what) + " answered without data");
  return std::move(*envelope.data);
}

// Presigned URLs for every path, asked for once. Each key takes one upload at a time but may be
// uploaded again until it is committed, so the runs reuse them.
struct Targets {
  std::vector<url::URL> single;  // per run: the kit's single upload
  std::vector<url::URL> plain;   // per run: the libcurl PUT, under a key of its own
  std::vector<url::URL> parts;   // parts 1..kParts of one multipart upload
};

url::URL singleUploadURL(const APIClient& api, const std::string& name) {
  GenerateUploadUrlRequest request{name, kFileSize};
  request.workspaceId = kWorkspace;
  return parseURL(dataOf(api.post<GenerateUploadUrlResponse>("files/generate-upload-url", kQuivel, {}, request),
                         "files/generate-upload-url")
                      .uploadUrl);
}

Targets requestTargets(const APIClient& api) {
  Targets targets;
  for (int run = 0; run < kRuns; ++run) {
    targets.single.push_back(singleUploadURL(api, "single-" + std::to_string(run) + ".bin"));
    targets.plain.push_back(singleUploadURL(api, "plain-" + std::to_string(run) + ".bin"));
  }
  const auto started = dataOf(api.post<InitiateMultipartUploadResponse>(
                                  "files/multipart/initiate", kQuivel, {},
                                  InitiateMultipartUploadRequest{"multipart.bin", kFileSize}),
                              "files/multipart/initiate");
  std::vector<std::int64_t> numbers;
  for (int number : S3Uploader::partNumbers(kFileSize, kPartSize)) numbers.push_back(number);
  if (static_cast<int>(numbers.size()) != kParts) fail("unexpected part count");
  auto urls = dataOf(api.post<std::vector<PartUploadURL>>(
                         "files/multipart/urls", kQuivel, {},
                         GetMultipartUploadUrlsRequest{started.uploadId, started.key, numbers}),
                     "files/multipart/urls");
  if (static_cast<int>(urls.size()) != kParts) fail("files/multipart/urls answered the wrong number of URLs");
  std::sort(urls.begin(), urls.end(), [](const auto& a, const auto& b) { return a.partNumber < b.partNumber; });
  for (const auto& part : urls) targets.parts.push_back(parseURL(part.uploadUrl));
  return targets;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The limit: libcurl's own PUT, reading the file through a callback, with nothing else around it.
size_t readFromFile(char* buffer, size_t size, size_t count, void* userdata) {
  const int fd = *static_cast<const int*>(userdata);
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size * count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CURL_READFUNC_ABORT;
    return static_cast<size_t>(n);
  }
}

size_t discardAnswer(char*, size_t size, size_t count, void*) { return size * count; }

double plainPut(const std::filesystem::path& file, const url::URL& to) {
  bench::FileDescriptor input(file, O_RDONLY);
  int fd = input.get();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) fail("curl_easy_init failed");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, "Expect:"),
                                                                      curl_slist_free_all);
  if (!headers) fail("curl_slist_append failed");
  const std::string address = to.string();
  curl_easy_setopt(easy.get(), CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_READFUNCTION, &readFromFile);
  curl_easy_setopt(easy.get(), CURLOPT_READDATA, &fd);
  curl_easy_setopt(easy.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kFileSize));
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &discardAnswer);
  curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, kStallSeconds);

  const auto start = Clock::now();
  const CURLcode code = curl_easy_perform(easy.get());
  const double elapsed = seconds(Clock::now() - start);
  // Only the code's text: curl's error buffer could quote the URL, whose query is a credential.
  if (code != CURLE_OK) fail(std::string("plain PUT: ") + curl_easy_strerror(code));
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) fail("plain PUT answered HTTP " + std::to_string(status));
  return elapsed;
}

double kitSingle(const S3Uploader& uploader, const std::filesystem::path& file, const url::URL& to) {
  const auto start = Clock::now();
  uploader.uploadFile(file, to, nullptr, 0);
  return seconds(Clock::now() - start);
}

// The write-back's parts loop: each part streams from disk, one after the other.
double kitMultipart(const S3Uploader& uploader, const std::filesystem::path& file, const std::vector<url::URL>& parts) {
  const auto start = Clock::now();
  for (int number = 1; number <= kParts; ++number) {
    const std::string etag = uploader.uploadFilePart(file, number, kPartSize, kFileSize,
                                                     parts[static_cast<std::size_t>(number - 1)], nullptr, 0);
    if (etag.empty()) fail("part " + std::to_string(number) + " came back with an empty ETag");
  }
  return seconds(Clock::now() - start);
}

// A "Vm...:" line of /proc/self/status, in KiB.
std::int64_t statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoll(line.substr(field.size()));
  }
  fail("/proc/self/status has no " + field);
}

// Writing 5 to clear_refs sets the peak RSS back to the current RSS (Linux 4.0 and later).
void resetPeakRSS() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  refs.flush();
  if (!refs) fail("cannot reset the peak RSS through /proc/self/clear_refs");
}

double mb(std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; }
double mib(std::int64_t kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  try {
    bench::ForkedService service([](testing::FakeService& s) {
      // Gigabytes arrive over the runs: count and hash them, keep none.
      s.setKeepUploadBytes(false);
      // The URLs are handed out once and reused by every run.
      s.setUploadURLLifetime(std::chrono::hours(1));
      s.addUser("u1", "u1@example.com");
      s.addQuivel("u1", kQuivel, "Acme", "acme");
      s.addWorkspace(kQuivel, kWorkspace, "Uploads");
      return s.signIn("u1");
    });
    const bench::ScratchDirectory scratch(argc, argv);
    const std::filesystem::path file = scratch.path() / "upload.bin";
    bench::writeRandomFile(file, kFileSize);

    const bench::ClientStack client(service.info());
    const Targets targets = requestTargets(*client.api);
    const S3Uploader uploader(client.session);

    double plainBest = 1e300, singleBest = 1e300, multipartBest = 1e300;
    std::int64_t rssBaselineKiB = 0, rssGrowthKiB = 0;
    for (int run = 0; run < kRuns; ++run) {
      plainBest = std::min(plainBest, plainPut(file, targets.plain[static_cast<std::size_t>(run)]));
      singleBest = std::min(singleBest, kitSingle(uploader, file, targets.single[static_cast<std::size_t>(run)]));

      resetPeakRSS();
      const std::int64_t baseline = statusKiB("VmHWM:");
      multipartBest = std::min(multipartBest, kitMultipart(uploader, file, targets.parts));
      const std::int64_t growth = statusKiB("VmHWM:") - baseline;
      if (growth >= rssGrowthKiB) {
        rssGrowthKiB = growth;
        rssBaselineKiB = baseline;
      }
    }

    const double plainRate = mb(kFileSize) / plainBest;
    const double singleRate = mb(kFileSize) / singleBest;
    const double multipartRate = mb(kFileSize) / multipartBest;
    std::printf("1 GiB upload over loopback, best of %d runs (MB = 10^6 bytes):\n", kRuns);
    std::printf("  plain libcurl PUT:              %8.0f MB/s\n", plainRate);
    std::printf("  kit single upload:              %8.0f MB/s  ratio %.2f (goal >= 0.80)\n", singleRate,
                singleRate / plainRate);
    std::printf("  kit multipart, %d x 64 MiB:     %8.0f MB/s  ratio %.2f (goal >= 0.80)\n", kParts, multipartRate,
                multipartRate / plainRate);
    std::printf("  peak RSS during multipart:      %8.1f MiB over a baseline of %.1f MiB (goal <= 128 MiB)\n",
                mib(rssGrowthKiB), mib(rssBaselineKiB));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-upload: %s\n", e.what());
    status = 1;
  }
  return status;
}
