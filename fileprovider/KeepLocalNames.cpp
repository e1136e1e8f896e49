#include "fileprovider/KeepLocalNames.h"

#include "kit/sync/SyncIgnoreRules.h"

namespace orvane::extension {
namespace {

bool isVimSwapFile(std::string_view name) {
  // ".<name>.swp", ".swo", ... ".swa": a leading dot and ".sw" plus one letter at the end.
  if (name.size() < 6 || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - 4);
  return tail.substr(0, 3) == ".sw" && tail[3] >= 'a' && tail[3] <= 'z';
}

}  // namespace

bool isKeepLocalName(std::string_view name) {
  if (SyncIgnoreRules::isExcluded(name)) return true;
  if (name.starts_with(".goutputstream-")) return true;
  if (name.starts_with(".~lock.") && name.ends_with('#')) return true;
  if (isVimSwapFile(name)) return true;
  if (name.ends_with('~')) return true;
  if (name.starts_with(".#")) return true;
  return name == ".directory" || name == "4913";
}

}  // namespace orvane::extension
