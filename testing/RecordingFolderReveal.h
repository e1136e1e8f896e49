#pragma once

// The folder reveal for tests: keeps every folder it was asked to show, in order.

#include <filesystem>
#include <vector>

#include "app/state/FolderReveal.h"

namespace orvane::test {

class RecordingFolderReveal final : public app::FolderReveal {
 public:
  void reveal(const std::filesystem::path& folder) override { revealed.push_back(folder); }
  std::vector<std::filesystem::path> revealed;
};

}  // namespace orvane::test
