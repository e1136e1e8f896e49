#pragma once

// What the application state asks of the desktop to show a synced quivel's folder: open the file
// manager on it. The default does nothing; the desktop shell fills it.
//
// Main thread only.

#include <filesystem>

namespace orvane::app {

class FolderReveal {
 public:
  virtual ~FolderReveal() = default;
  virtual void reveal(const std::filesystem::path& folder) = 0;
};

class NoFolderReveal final : public FolderReveal {
 public:
  void reveal(const std::filesystem::path&) override {}
};

}  // namespace orvane::app
