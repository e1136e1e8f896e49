/*
 * Notices are files in the recovered folder. post writes one under a hidden dot name, renames it
 * into place, then posts the distributed signal. pending lists the visible, non-empty regular
 * files sorted by name, and remove deletes one by name. Each name starts with a fixed-width
 * millisecond stamp, so name order is writing order.
 */
#include "platform/fileprovider/host/RecoveryNotices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/container/PrivateDirectories.h"
#include "platform/crypto/Crypto.h"
#include "platform/distributed/NotificationCenter.h"
#include "platform/fileprovider/host/HostLog.h"

namespace orvane::fileprovider::host {
namespace {

// The stamp has a fixed width, so names compare the same as their numbers do.
constexpr std::size_t stampDigits = 15;

// Milliseconds since the epoch, zero-padded so that names sort by time, and a random tail. Past
// the newest notice in the folder, so that two kept in one millisecond still sort in the order kept.
std::string noticeName(const std::filesystem::path& folder) {
  long long at = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator(folder, unreadable)) {
    const std::string name = entry.path().filename().string();
    // Only names with '-' right after the stamp are read. Hidden dot names fail this test, and a
    // stamp that stoll cannot parse is ignored.
    if (name.size() <= stampDigits || name[stampDigits] != '-') continue;
    try {
      // For example, if the clock says 1000 but the folder holds a notice stamped 1000, the new
      // stamp becomes 1001.
      at = std::max(at, std::stoll(name.substr(0, stampDigits)) + 1);
    } catch (const std::exception&) {
    }
  }
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%015lld", at);
  std::string name = std::string(stamp) + "-";
  static constexpr char digits[] = "0123456789abcdef";
  // Eight random bytes become sixteen lowercase hex digits, keeping apart two notices that got the
  // same stamp.
  for (const auto b : crypto::secureRandomBytes(8)) {
    name += digits[b >> 4];
    name += digits[b & 0xf];
  }
  return name;
}

}  // namespace

RecoveryNotices::RecoveryNotices(const HostPlaces& places)
    : folder_(places.fileProviderFolder / "recovered"), container_(places.fileProviderFolder.parent_path()) {}

void RecoveryNotices::post(const std::filesystem::path& kept) const {
  try {
    // Any failure before the rename ends the post with a log line, and no signal is posted.
    if (const auto error = container::createPrivateDirectories(folder_)) {
      throw std::filesystem::filesystem_error("create notice folder", folder_, error);
    }
    const std::string name = noticeName(folder_);
    const auto hidden = folder_ / ("." + name);
    {
      std::ofstream out(hidden, std::ios::binary | std::ios::trunc);
      out << kept.string();
      // close() flushes, so a failed write shows in the stream state that is checked next.
      out.close();
      if (!out) throw std::filesystem::filesystem_error("write notice", hidden, std::error_code(errno, std::generic_category()));
    }
    // pending skips dot names, so a notice becomes visible to readers only with this rename.
    std::filesystem::rename(hidden, folder_ / name);
  } catch (const std::exception& error) {
    hostLog().error(std::string("orvane host: the application was not told that ") + kept.string() +
                    " was kept: " + error.what());
    return;
  }
  try {
    // The signal is posted only after the rename, so an application woken by it finds the notice.
    distributed::NotificationCenter(container_).post(signalName);
  } catch (const std::exception& error) {
    // The notice waits for the application's next start.
    hostLog().error(std::string("orvane host: recovery signal not posted: ") + error.what());
  }
}

std::vector<RecoveryNotices::Notice> RecoveryNotices::pending() const {
  std::vector<Notice> out;
  std::error_code unreadable;
  // Without throwing: a notice that cannot be read now waits for the next round.
  for (std::filesystem::directory_iterator it(folder_, unreadable), end; !unreadable && it != end;
       it.increment(unreadable)) {
    const auto& entry = *it;
    const std::string name = entry.path().filename().string();
    std::error_code gone;
    // Dot names are notices still being written.
    if (name.starts_with(".") || !entry.is_regular_file(gone)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in) continue;
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file is skipped but not removed.
    if (kept.empty()) continue;
    out.push_back({name, kept});
  }
  // Names begin with the padded stamp, so this sort puts the oldest notice first.
  std::sort(out.begin(), out.end(), [](const Notice& a, const Notice& b) { return a.identifier < b.identifier; });
  return out;
}

void RecoveryNotices::remove(const std::string& identifier) const {
  // Only a notice's own name: nothing outside the folder.
  if (identifier.empty() || identifier.starts_with(".") || identifier.find('/') != std::string::npos) return;
  std::error_code ignored;
  // Errors, including a file that is already gone, are ignored.
  std::filesystem::remove(folder_ / identifier, ignored);
}

}  // namespace orvane::fileprovider::host
