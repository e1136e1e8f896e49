/*
 * Builds the display strings and small decisions behind the Transfer screens from plain values,
 * with no Qt types and no state of its own. Byte sizes use decimal thresholds, with grouped() and
 * decimals() doing the number formatting. Character-based cuts go through the platform text
 * helpers.
 */
#include "app/screens/transfer/TransferScreenTexts.h"

#include <cmath>
#include <cstdio>

#include "app/transfer/TransferErrorCatalogue.h"
#include "platform/text/UnicodeText.h"

namespace orvane::app::transfer_screens {

namespace {

// Limits counted in characters as text::characterCount counts them, not in bytes.
constexpr std::size_t chipCharacters = 3;
constexpr std::size_t passwordCharacters = 30;

std::string firstCharacters(const std::string& text, std::size_t n) {
  const std::size_t count = text::characterCount(text);
  // Drops count - n characters from the end: "photo" with n 3 drops 2 and gives "pho". Text
  // already within n comes back unchanged.
  return count <= n ? text : text::droppingLastCharacters(text, count - n);
}

// "1,234" for whole numbers, as the byte-count formatter groups them.
std::string grouped(std::int64_t value) {
  std::string digits = std::to_string(value);
  // Inserts a comma every three digits from the right, so 1000 becomes "1,000"; only called with
  // positive values.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

std::string decimals(double value, int places, const char* unit) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f %s", places, value, unit);
  return buffer;
}

}  // namespace

// Examples: "archive.tar.gz" gives "gz", ".bashrc" (dot at 0) gives ".ba", and "notes." gives
// "not".
std::string chipText(const std::string& name) {
  const auto dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension; a trailing dot gives none.
  if (dot != std::string::npos && dot != 0 && dot + 1 < name.size()) return name.substr(dot + 1);
  return firstCharacters(name, chipCharacters);
}

std::string byteCountText(std::int64_t bytes) {
  if (bytes <= 0) return "Zero KB";
  if (bytes == 1) return "1 byte";
  if (bytes < 1'000) return std::to_string(bytes) + " bytes";
  // Rounds to whole kilobytes: 1,499 bytes gives "1 KB", and 999,999 bytes rounds to 1000 and
  // shows "1,000 KB".
  if (bytes < 1'000'000) return grouped(std::max<std::int64_t>(1, std::llround(bytes / 1e3))) + " KB";
  // Example: 1,234,567 bytes gives "1.2 MB".
  if (bytes < 1'000'000'000) return decimals(bytes / 1e6, 1, "MB");
  if (bytes < 1'000'000'000'000) return decimals(bytes / 1e9, 2, "GB");
  return decimals(bytes / 1e12, 2, "TB");
}

std::string summaryText(std::size_t count, std::int64_t bytes) {
  return std::to_string(count) + " items \u00B7 " + byteCountText(bytes);
}

std::string expiryText(std::optional<std::int64_t> days) {
  if (!days) return "7 days";
  if (*days == 1) return "1 day";
  return std::to_string(*days) + " days";
}

std::int64_t nextExpiry(std::optional<std::int64_t> days) {
  // An unset value counts as 7, so the first press gives 15; 90 wraps to 7, and 14 gives 15.
  switch (days.value_or(7)) {
    case 7: return 15;
    case 15: return 30;
    case 30: return 90;
    case 90: return 7;
    default: return 15;
  }
}

std::vector<std::string> hints(const std::optional<PlanDTO>& plan, const std::optional<std::string>& optionsHint) {
  std::vector<std::string> list;
  // With the plan unknown, even the model's hint is withheld.
  if (!plan) return list;
  if (!plan->transferProtection) list.emplace_back("Password protection needs a plan upgrade.");
  if (!plan->transferExpiration) list.emplace_back("Custom expiration needs a plan upgrade.");
  // The model's hint shows only when the plan blocks neither option.
  if (list.empty() && optionsHint) list.push_back(*optionsHint);
  return list;
}

std::string cutPassword(const std::string& text) { return firstCharacters(text, passwordCharacters); }

std::string uploadingTitle(std::size_t count) {
  if (count == 1) return "Sending 1 item\u2026";
  return "Sending " + std::to_string(count) + " items\u2026";
}

std::string uploadCounter(std::size_t uploaded, std::size_t count) {
  return std::to_string(uploaded) + " of " + std::to_string(count) + " uploaded";
}

ItemMark itemMark(const TransferDraftItem& item, const std::optional<std::string>& currentItemId) {
  // Checked before the current id, so an uploaded or non-local item never shows as current.
  if (item.state == orvane::rawValue(DraftItemState::uploaded) || item.kind != orvane::rawValue(DraftItemKind::local))
    return ItemMark::uploaded;
  if (currentItemId && *currentItemId == item.id) return ItemMark::current;
  return ItemMark::waiting;
}

const char* rawValue(ItemMark mark) {
  switch (mark) {
    case ItemMark::uploaded: return "uploaded";
    case ItemMark::current: return "current";
    case ItemMark::waiting: return "waiting";
  }
  // Reached only for a value outside the three enumerators.
  return "waiting";
}

std::string errorScreenMessage(const std::optional<std::string>& errorMessage,
                               const std::optional<TransferDraft>& draft) {
  // The model's message wins over the draft's stored code.
  if (errorMessage) return *errorMessage;
  // A draft shown again (a retry waiting for its id, a restart) has only its stored code.
  if (draft && draftStateFromRaw(draft->state) == DraftState::failedPostComplete)
    return userMessageForCode(draft->errorCode, true);
  return "Nothing was shared and no link was created.";
}

std::string linkNote(const std::string& webHost) {
  return "Anyone with the link can download these files until it expires. Manage or revoke this transfer "
         "anytime at " +
         webHost + ".";
}

}  // namespace orvane::app::transfer_screens
