#pragma once

// Where a benchmark keeps its files: the directory given on the command line (kept afterwards),
// or a fresh temporary one (removed afterwards).

#include <filesystem>
#include <random>
#include <string>

namespace orvane::bench {

class ScratchDirectory {
 public:
  ScratchDirectory(int argc, char** argv) : keep_(argc > 1) {
    std::random_device random;
    path_ = keep_ ? std::filesystem::path(argv[1])
                  : std::filesystem::temp_directory_path() / ("orvane-bench-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!keep_) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  bool keep_;
  std::filesystem::path path_;
};

}  // namespace orvane::bench
