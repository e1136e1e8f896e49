#pragma once

// One large file on the loopback service, for the download benchmarks: user "u1" with quivel
// "q1", workspace "w1" ("Downloads") and file "f1" ("content.bin"), whose active version "v1"
// streams from a file on disk. 1 GiB unless a benchmark asks for another size.

#include <cstdint>
#include <filesystem>

#include "ForkedService.h"
#include "ScratchDirectory.h"
#include "kit/client/APIClient.h"
#include "kit/sync/SyncDatabase.h"
#include "testing/fakeservice/FakeService.h"

namespace orvane::bench {

struct LargeFile {
  static constexpr const char* quivel = "q1";
  static constexpr const char* workspace = "w1";
  static constexpr const char* file = "f1";
  static constexpr const char* name = "content.bin";
  static constexpr const char* version = "v1";
  static constexpr std::int64_t size = std::int64_t{1} << 30;
};

// The ForkedService seed: the file's bytes come from content, which may be written after the
// fork since the service reads it only when asked. Returns the user's tokens.
TokenPair seedLargeFile(testing::FakeService& service, const std::filesystem::path& content,
                        std::int64_t size = LargeFile::size);

// The same workspace and file as mirror rows, as a finished listing left them.
void seedLargeFileMirror(const SyncDatabase& db, std::int64_t size = LargeFile::size);

// The signed download address the service hands out on a hydration lookup of the file.
url::URL hydrationAddress(const APIClient& api);

// What each large-file benchmark starts from: the scratch folder (kept when argv names one),
// ORVANE_HOME inside it, and the forked service serving size random bytes from content. Made first
// in main: the fork must come before any thread.
struct LargeFileBench {
  LargeFileBench(int argc, char** argv, std::int64_t size = LargeFile::size);

  const ScratchDirectory scratch;
  const std::filesystem::path content;
  ForkedService service;
};

}  // namespace orvane::bench
