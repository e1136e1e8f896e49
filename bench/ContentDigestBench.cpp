// Writes a 1 GiB file of pseudo-random bytes, digests it with the kit's ContentHasher, then digests
// the same file with OpenSSL's SHA-256 over large reads, and prints both rates and their ratio.
// The raw path is the floor: the hasher should reach at least 0.9 of it. Each path runs three
// times, alternating, and its best run counts, so page-cache warm-up favours neither.

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "ScratchDirectory.h"
#include "kit/writeback/ContentHasher.h"
#include "platform/crypto/Crypto.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileSize = std::size_t{1} << 30;
constexpr std::size_t kRawReadChunk = std::size_t{16} << 20;
constexpr int kRuns = 3;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

std::string rawDigest(const std::filesystem::path& path) {
  orvane::bench::FileDescriptor file(path, O_RDONLY);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 could not start");
  }
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kRawReadChunk);
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.get(), kRawReadChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read " + path.string());
    if (n == 0) break;
    EVP_DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(n));
  }
  orvane::crypto::Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  return orvane::crypto::hexLower(digest);
}

template <class Digest>
double timed(Digest digest, std::string& result) {
  const auto start = Clock::now();
  result = digest();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const orvane::bench::ScratchDirectory scratch(argc, argv);
  const std::filesystem::path file = scratch.path() / "content.bin";
  int status = 0;
  try {
    orvane::bench::writeRandomFile(file, static_cast<std::int64_t>(kFileSize));
    double hasherBest = 1e300;
    double rawBest = 1e300;
    std::string hasherResult;
    std::string rawResult;
    for (int run = 0; run < kRuns; ++run) {
      hasherBest = std::min(hasherBest, timed([&] { return orvane::ContentHasher::sha256(file); }, hasherResult));
      rawBest = std::min(rawBest, timed([&] { return rawDigest(file); }, rawResult));
    }
    if (hasherResult != rawResult) throw std::runtime_error("the two digests differ");
    const double megabytes = static_cast<double>(kFileSize) / 1e6;
    const double hasherRate = megabytes / hasherBest;
    const double rawRate = megabytes / rawBest;
    std::printf("content hasher: %.0f MB/s; raw OpenSSL SHA-256: %.0f MB/s; ratio %.2f (goal >= 0.90)\n", hasherRate,
                rawRate, hasherRate / rawRate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-content-digest: %s\n", e.what());
    status = 1;
  }
  return status;
}
