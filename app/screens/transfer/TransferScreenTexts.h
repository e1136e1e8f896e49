#pragma once

// What the Transfer screens show, decided in one place: chips, sizes, expiry, hints, counters,
// marks and messages. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/client/ServiceRecords.h"
#include "kit/transfer/TransferDraft.h"

namespace orvane::app::transfer_screens {

// The text after the name's last dot (none for a leading dot alone or a trailing dot), else its
// first three user-perceived characters. The chip shows it in capitals.
std::string chipText(const std::string& name);

// Decimal units: "Zero KB", bytes below a kilobyte ("1 byte", "19 bytes"), whole KB below a
// megabyte, MB with one decimal, GB and TB with two.
std::string byteCountText(std::int64_t bytes);

// "<count> items · <size>": always the plural.
std::string summaryText(std::size_t count, std::int64_t bytes);

// "7 days" when unset, "1 day", else "<n> days".
std::string expiryText(std::optional<std::int64_t> days);
// The cycle 7, 15, 30, 90 from the shown value (7 when unset); any other value gives 15.
std::int64_t nextExpiry(std::optional<std::int64_t> days);

// The plan's upgrade hints in the order password, expiration; the model's hint alone when the
// plan gives none; nothing while the plan is unknown.
std::vector<std::string> hints(const std::optional<PlanDTO>& plan, const std::optional<std::string>& optionsHint);

// The first 30 user-perceived characters.
std::string cutPassword(const std::string& text);

// "Sending 1 item…", else "Sending <n> items…".
std::string uploadingTitle(std::size_t count);
// "<uploaded> of <count> uploaded".
std::string uploadCounter(std::size_t uploaded, std::size_t count);

enum class ItemMark { uploaded, current, waiting };
// Server items are never uploaded: they count as sent from the start.
ItemMark itemMark(const TransferDraftItem& item, const std::optional<std::string>& currentItemId);
const char* rawValue(ItemMark mark);  // "uploaded", "current", "waiting"

// The error screen's message: the model's, else for a draft that failed after complete the
// catalogue's text of its stored code, else "Nothing was shared and no link was created."
std::string errorScreenMessage(const std::optional<std::string>& errorMessage, const std::optional<TransferDraft>& draft);

// Region f of the staged screen, naming the web host.
std::string linkNote(const std::string& webHost);

}  // namespace orvane::app::transfer_screens
