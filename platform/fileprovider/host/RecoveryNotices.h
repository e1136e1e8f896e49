#pragma once

// How the user hears, once, that bytes went to the recovery folder instead of the service (a
// conflict, an item gone on the service, an edit interrupted by a crash, a removed domain). The
// file-provider host writes a notice naming the kept file or folder and posts the distributed
// signal; the application posts one notification per notice and removes the notice once the
// notification server took it. A notice outlives an application that is not running: the next
// one tells it at its start.
//
// Notices are files "<container>/FileProvider/recovered/<time>-<random>" holding the kept path;
// each is written under a hidden name and renamed, so a reader never sees half of one. A plain
// value; any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileprovider/host/HostPlaces.h"

namespace orvane::fileprovider::host {

class RecoveryNotices {
 public:
  // The signal that wakes the application when a notice was written.
  static constexpr std::string_view signalName = "app.orvane.desktop.recoveryKept";

  struct Notice {
    std::string identifier;  // the notice's file name: unique, and ordered by when it was written
    std::filesystem::path kept;
  };

  explicit RecoveryNotices(const HostPlaces& places);

  // Writes a notice naming kept and posts the signal. Never throws: a notice that cannot be
  // written is logged (the log names the kept path too).
  void post(const std::filesystem::path& kept) const;
  // The notices not yet told, oldest first.
  std::vector<Notice> pending() const;
  // The notice was told; removing one that is gone does nothing.
  void remove(const std::string& identifier) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path container_;  // where the signals go
};

}  // namespace orvane::fileprovider::host
