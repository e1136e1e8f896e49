/*
 * Times one libcurl GET of a URL into a local file and checks what arrived. plainGet opens the
 * target truncated and gives its descriptor to an easy handle whose write callback, writeToFile,
 * passes each received piece straight to the descriptor. Only curl_easy_perform is timed. A curl
 * error, a status other than 200 or a size other than expectedSize then ends the run through fail,
 * and the file is removed otherwise.
 */
#include "PlainGet.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "BenchFiles.h"
#include "ForkedService.h"

namespace orvane::bench {
namespace {

// Gives up when less than a byte a second moves for this long, as the URL session does.
constexpr long kStallSeconds = 60;

// Loops because write may take fewer bytes than offered. EINTR is retried; any other failure or a
// zero-byte write returns 0, a count libcurl treats as a write error, so it aborts the transfer.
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

}  // namespace

double plainGet(const url::URL& from, const std::filesystem::path& to, std::int64_t expectedSize) {
  double elapsed = 0;
  {
    FileDescriptor output(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    int fd = output.get();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) fail("curl_easy_init failed");
    const std::string address = from.string();
    curl_easy_setopt(easy.get(), CURLOPT_URL, address.c_str());
    // Keeps libcurl from using signals, which a program with other threads cannot share safely.
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &writeToFile);
    // The address of fd stays valid for the whole perform, since fd lives in this scope.
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &fd);
    // Together with the next line: aborts once fewer than 1 byte per second arrive for 60 seconds.
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, kStallSeconds);

    const auto start = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(easy.get());
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only the code's text: curl's error buffer could quote the URL, whose query is a credential.
    if (code != CURLE_OK) fail(std::string("plain GET: ") + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) fail("plain GET answered HTTP " + std::to_string(status));
  }
  // Checked after the inner scope has ended, so the descriptor and the handle are already
  // destroyed.
  if (static_cast<std::int64_t>(std::filesystem::file_size(to)) != expectedSize) fail("plain GET: short file");
  std::filesystem::remove(to);
  return elapsed;
}

}  // namespace orvane::bench
