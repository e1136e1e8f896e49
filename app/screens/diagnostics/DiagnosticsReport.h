#pragma once

// The facts of the diagnostics screen and the report "Copy diagnostics" puts on the clipboard:
// the same facts, as rows on the screen and as plain lines in the report. Event times are shown
// "HH:mm:ss" in the local time zone. Pure; the time zone is read from the process.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/panel/PanelModel.h"
#include "app/state/ActivityEntry.h"
#include "app/state/AppState.h"

namespace orvane::app::diagnostics {

struct DiagnosticsFacts {
  std::string version;  // BundleVersion::displayString of the program
  std::string environmentHost;
  Session session;
  std::vector<panel::PanelModel::SyncedQuivelRow> syncedQuivels;
  std::optional<std::chrono::system_clock::time_point> lastSyncedAt;
  int conflictCount = 0;
  ActivityList events;
};

struct FactRow {
  std::string key;  // unique within the rows
  std::string label;
  std::string value;
  std::string dot;  // a palette token: "success", "warning" or "textTertiary"
  friend bool operator==(const FactRow&, const FactRow&) = default;
};

std::vector<FactRow> factRows(const DiagnosticsFacts& facts, std::chrono::system_clock::time_point now);
// The time (HH:mm:ss), two spaces, the text.
std::string eventLine(const ActivityEntry& entry);
// Lines joined by line feeds, none at the end.
std::string diagnosticsReport(const DiagnosticsFacts& facts, std::chrono::system_clock::time_point now);

inline constexpr const char* noEventsText = "No recent sync activity.";

}  // namespace orvane::app::diagnostics
