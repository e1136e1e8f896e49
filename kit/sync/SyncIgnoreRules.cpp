/*
 * Decides whether a single file name is left out of synchronisation by checking exact names, then
 * prefixes, then suffixes, and returns at the first match. Exact names and prefixes are compared
 * with the name as given.
 */
#include "kit/sync/SyncIgnoreRules.h"

#include <array>
#include <string>

#include "platform/text/UnicodeText.h"

namespace orvane::SyncIgnoreRules {
namespace {

constexpr std::array<std::string_view, 3> kExactNames{".DS_Store", ".localized", "Icon\r"};
constexpr std::array<std::string_view, 3> kPrefixes{"._", ".sb-", "~$"};
// Compared with the lower-cased name.
constexpr std::array<std::string_view, 3> kSuffixes{".tmp", ".ocanvas", ".olink"};

}  // namespace

bool isExcluded(std::string_view filename) {
  for (std::string_view exact : kExactNames) {
    if (text::equal(filename, exact)) return true;
  }
  for (std::string_view prefix : kPrefixes) {
    if (text::hasPrefix(filename, prefix)) return true;
  }
  // Lower-cased once, so "Draft.TMP" matches ".tmp" just as "draft.tmp" does.
  const std::string lower = text::lowercased(filename);
  for (std::string_view suffix : kSuffixes) {
    if (text::hasSuffix(lower, suffix)) return true;
  }
  return false;
}

}  // namespace orvane::SyncIgnoreRules
