/*
 * Maps names between the service and the file manager by swapping "/" and U+2215 either way, and
 * strips a placeholder or stored extension from typed names. disambiguate groups siblings by the
 * NFC form of their shown name, sorts each group, and numbers every member but the first.
 */
#include "kit/sync/FinderNaming.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "kit/sync/PlaceholderContent.h"
#include "platform/text/UnicodeText.h"

namespace orvane::FinderNaming {
namespace {

constexpr std::string_view kDivisionSlash = "\u2215";

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  // Each search resumes after the previous match, so matches never overlap and inserted text is
  // never searched again.
  for (std::size_t pos; (pos = s.find(from, start)) != std::string_view::npos; start = pos + from.size()) {
    out.append(s.substr(start, pos - start));
    out.append(to);
  }
  out.append(s.substr(start));
  return out;
}

std::string numbered(const std::string& name, int n) {
  const std::string number = " (" + std::to_string(n) + ")";
  std::size_t dot = name.rfind('.');
  // A leading or trailing dot is no extension, so the number goes at the end: "a.tar.gz" becomes
  // "a.tar (2).gz", while ".env" becomes ".env (2)".
  if (dot != std::string::npos && dot != 0 && dot + 1 < name.size()) {
    return name.substr(0, dot) + number + name.substr(dot);
  }
  return name + number;
}

}  // namespace

std::string sanitize(std::string_view name) {
  return replaceAll(name, "/", kDivisionSlash);
}

std::string desanitize(std::string_view finderName) {
  return replaceAll(finderName, kDivisionSlash, "/");
}

std::string remoteName(std::string_view typedName, const std::optional<std::string>& fileType,
                       const std::optional<std::string>& storedExtension) {
  std::optional<std::string> extension = storedExtension;
  // The placeholder kinds have fixed extensions that take precedence over the stored one.
  if (fileType == PlaceholderContent::canvasFileType) {
    extension = std::string(PlaceholderContent::canvasExtension);
  } else if (fileType == PlaceholderContent::linkFileType) {
    extension = std::string(PlaceholderContent::linkExtension);
  }
  std::string name(typedName);
  if (extension && !extension->empty()) {
    const std::string dotted = "." + *extension;
    const std::size_t dottedLength = text::characterCount(dotted);
    // Case is ignored, and a name that is only the extension keeps it: with "txt", "Notes.TXT"
    // becomes "Notes" but ".txt" stays ".txt".
    if (text::hasSuffix(text::lowercased(name), text::lowercased(dotted)) &&
        text::characterCount(name) > dottedLength) {
      name = text::droppingLastCharacters(name, dottedLength);
    }
  }
  return desanitize(name);
}

std::vector<ShownName> disambiguate(const std::vector<SyncItem>& siblings, const std::set<std::string>& yielding) {
  std::vector<ShownName> shown;
  shown.reserve(siblings.size());
  // Groups keyed by the NFC form, so canonically equivalent names share a group.
  std::vector<std::string> keys;
  keys.reserve(siblings.size());
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  std::vector<std::string> groupOrder;
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    shown.push_back({siblings[i].id, sanitize(siblings[i].finderName)});
    keys.push_back(text::nfc(shown.back().finderName));
    auto [it, inserted] = groups.try_emplace(keys.back());
    if (inserted) groupOrder.push_back(keys.back());
    it->second.push_back(i);
  }

  // Starts with every sibling's key, so a numbered name never lands on a name some sibling already
  // shows, and each chosen name is added as it is taken.
  std::unordered_set<std::string> taken(keys.begin(), keys.end());
  for (const std::string& key : groupOrder) {
    std::vector<std::size_t>& members = groups[key];
    if (members.size() < 2) continue;
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
      const bool aYields = yielding.contains(siblings[a].id);
      if (aYields != yielding.contains(siblings[b].id)) return !aYields;
      int byCreation = text::compare(siblings[a].createdAt, siblings[b].createdAt);
      if (byCreation != 0) return byCreation < 0;
      return text::less(siblings[a].id, siblings[b].id);
    });
    // n keeps rising across the group: with siblings "a", "a", "a" and "a (2)", the second and
    // third "a" become "a (3)" and "a (4)".
    int n = 1;
    for (std::size_t k = 1; k < members.size(); ++k) {
      std::string& name = shown[members[k]].finderName;
      std::string candidate;
      do {
        candidate = numbered(name, ++n);
      } while (taken.contains(text::nfc(candidate)));
      taken.insert(text::nfc(candidate));
      name = std::move(candidate);
    }
  }
  return shown;
}

}  // namespace orvane::FinderNaming
