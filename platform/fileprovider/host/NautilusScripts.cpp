/*
 * Collects the executable regular files of the installed folder, sorted by path. For each it tries
 * one symbolic link in the user's Nautilus script folder and reports one ScriptLink per script, by
 * file name.
 */
#include "platform/fileprovider/host/NautilusScripts.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvane::fileprovider::host {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> installedScripts(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // Any iteration error ends the listing quietly, so a missing or unreadable folder yields no
  // scripts.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // access with X_OK checks executability for the real user, and files that fail it are left
    // out.
    if (it->is_regular_file(ec) && ::access(it->path().c_str(), X_OK) == 0) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

ScriptLink::Outcome existing(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  // The entry counts as already linked only when it is a symlink whose stored text equals the
  // absolute target. A link spelled differently, even to the same file, is kept as other.
  if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == target && !ec) {
    return ScriptLink::Outcome::alreadyLinked;
  }
  return ScriptLink::Outcome::keptOther;
}

}  // namespace

std::vector<ScriptLink> linkNautilusScripts(const fs::path& installedFolder, const fs::path& home) {
  std::vector<ScriptLink> out;
  auto scripts = installedScripts(installedFolder);
  // With no scripts, the menu folder is not even created.
  if (scripts.empty()) return out;
  fs::path menu = home / ".local" / "share" / "nautilus" / "scripts";
  std::error_code made;
  // The error stays in made. If the folder cannot be made, each symlink call below fails and
  // reports its own errno.
  fs::create_directories(menu, made);
  for (const auto& script : scripts) {
    ScriptLink result{script.filename().string()};
    fs::path target = fs::absolute(script);
    fs::path link = menu / script.filename();
    std::error_code ec;
    // symlink_status makes a dangling link count as existing, so it is reported as keptOther and
    // left in place.
    if (fs::exists(fs::symlink_status(link, ec))) {
      result.outcome = existing(link, target);
    } else if (::symlink(target.c_str(), link.c_str()) == 0) {
      result.outcome = ScriptLink::Outcome::linked;
    } else if (errno == EEXIST) {
      result.outcome = existing(link, target);  // made meanwhile by someone else
    } else {
      // The outcome stays failed, its default, and errno from symlink is kept for the caller.
      result.osError = errno;
    }
    out.push_back(std::move(result));
  }
  return out;
}

}  // namespace orvane::fileprovider::host
