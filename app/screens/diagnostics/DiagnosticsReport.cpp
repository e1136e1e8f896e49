/*
 * Turns one DiagnosticsFacts snapshot into two forms: factRows gives keyed screen rows with a
 * palette token for each dot, and diagnosticsReport gives the plain text for the clipboard. Both
 * forms use the same label helpers and the same updatedLabel call, so the account, user ID and
 * last-sync wording match between screen and report. eventLine formats one activity entry and
 * serves both the report and the screen's event list.
 */
#include "app/screens/diagnostics/DiagnosticsReport.h"

#include <QDateTime>

#include "app/shell/panel/UpdatedLabel.h"

namespace orvane::app::diagnostics {
namespace {

// No signed-in user reads as a dash in both forms.
std::string diagnosticsAccountLabel(const Session& session) { return session.user ? session.user->email : "\u2014"; }

std::string diagnosticsUserIdLabel(const Session& session) {
  // No user and a user without an id both give "Not available".
  return session.user && session.user->id ? *session.user->id : "Not available";
}

}  // namespace

std::vector<FactRow> factRows(const DiagnosticsFacts& facts, std::chrono::system_clock::time_point now) {
  // This is the same test as diagnosticsUserIdLabel, so a "Not available" value always gets the
  // tertiary dot.
  const bool hasId = facts.session.user && facts.session.user->id;
  std::vector<FactRow> rows{
      {"environment", "Environment", facts.environmentHost, "textTertiary"},
      {"account", "Account", diagnosticsAccountLabel(facts.session), "success"},
      {"userId", "User ID", diagnosticsUserIdLabel(facts.session), hasId ? "success" : "textTertiary"},
  };
  // The "quivel:" prefix keeps these keys apart from the fixed keys; they stay unique only while
  // quivel ids do.
  for (const auto& quivel : facts.syncedQuivels) rows.push_back({"quivel:" + quivel.id, quivel.name, quivel.id, "success"});
  if (facts.syncedQuivels.empty()) rows.push_back({"noQuivels", "Synced quivels", "None", "textTertiary"});
  rows.push_back({"lastSync", "Last sync", panel::updatedLabel(facts.lastSyncedAt, now),
                  facts.lastSyncedAt ? "success" : "textTertiary"});
  rows.push_back({"conflicts", "Unresolved conflicts", std::to_string(facts.conflictCount),
                  facts.conflictCount > 0 ? "warning" : "success"});
  rows.push_back({"version", "App version", facts.version, "textTertiary"});
  return rows;
}

std::string eventLine(const ActivityEntry& entry) {
  // QDateTime takes milliseconds since the epoch and then applies the process's local zone, so
  // 12:00:05 UTC shows as 14:00:05 at UTC+2.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(entry.at.time_since_epoch()).count();
  const QString time = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
  return time.toStdString() + "  " + entry.text;
}

std::string diagnosticsReport(const DiagnosticsFacts& facts, std::chrono::system_clock::time_point now) {
  std::vector<std::string> lines{
      "Orvane for Linux " + facts.version,
      "Environment: " + facts.environmentHost,
      "Account: " + diagnosticsAccountLabel(facts.session),
      "User ID: " + diagnosticsUserIdLabel(facts.session),
      "Synced quivels:",
  };
  for (const auto& quivel : facts.syncedQuivels) lines.push_back(quivel.name + " (" + quivel.id + ")");
  if (facts.syncedQuivels.empty()) lines.push_back("None");
  lines.push_back("Last sync: " + panel::updatedLabel(facts.lastSyncedAt, now));
  lines.push_back("Unresolved conflicts: " + std::to_string(facts.conflictCount));
  lines.push_back("");
  lines.push_back("Recent events:");
  for (const auto& entry : facts.events) lines.push_back(eventLine(entry));
  if (facts.events.empty()) lines.push_back(noEventsText);
  std::string text;
  // The separator goes before every line but the first, so three lines give two feeds.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace orvane::app::diagnostics
