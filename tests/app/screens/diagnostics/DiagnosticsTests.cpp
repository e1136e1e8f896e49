/*
 * Tests the diagnostics text and fact rows built from DiagnosticsFacts at a fixed time, and the
 * view model that copies that text and opens the help page. Fake times are fixed relative to one
 * instant, now, and the local time zone is set to UTC, so the formatted clock times in the
 * expected strings always match.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/screens/diagnostics/DiagnosticsReport.h"
#include "app/screens/diagnostics/DiagnosticsViewModel.h"
#include "kit/client/KitInfo.h"
#include "tests/app/screens/home/HomeWorld.h"

namespace orvane::app::diagnostics {
namespace {

using namespace std::chrono_literals;

// The fixed instant at 14:10 UTC that every case measures "ago" against.
const auto now = std::chrono::sys_days{std::chrono::year{2026} / 7 / 1} + 14h + 10min;

// Event times read in the local zone: the tests pin it.
struct UtcZone {
  // Setting TZ alone is not enough: tzset makes the C library reread it before any times are
  // formatted.
  UtcZone() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// Event i falls at now - 10 min + (27 - i) s, so event 0 reads 14:00:27 and each later event is
// one second earlier; seven events end at 14:00:21.
ActivityList events(int count) {
  ActivityList list;
  for (int i = 0; i < count; ++i)
    list.push_back({"event " + std::to_string(i), now - 10min + std::chrono::seconds(27 - i), ActivityDirection::fromWeb});
  return list;
}

TEST(DiagnosticsReport, ExactTextForEachShapeOfFacts) {
  UtcZone zone;
  const Session ada = Session::signedIn("ada@example.com", "u1");
  struct Case {
    const char* name;
    DiagnosticsFacts facts;
    std::string report;
  };
  // The cases cover a signed-out user, a quivel whose name equals its id (printed as "q1 (q1)"), a
  // missing user id, a last sync 10 s ago (shown as just now) and one 5 min ago, and a dash in
  // place of the version.
  const Case cases[] = {
      {"signed out, no quivel, no events",
       {"1.2 (45)", "api.orvane.example", Session::signedOut(), {}, std::nullopt, 0, {}},
       "Orvane for Linux 1.2 (45)\nEnvironment: api.orvane.example\nAccount: \u2014\nUser ID: Not available\n"
       "Synced quivels:\nNone\nLast sync: Not yet synced\nUnresolved conflicts: 0\n\nRecent events:\n"
       "No recent sync activity."},
      {"a quivel named by its id, 3 conflicts, one event",
       {"1.2 (45)", "api.orvane.example", Session::signedIn("ada@example.com", std::nullopt), {{"q1", "q1"}},
        now - 10s, 3, events(1)},
       "Orvane for Linux 1.2 (45)\nEnvironment: api.orvane.example\nAccount: ada@example.com\nUser ID: Not available\n"
       "Synced quivels:\nq1 (q1)\nLast sync: Updated just now\nUnresolved conflicts: 3\n\nRecent events:\n"
       "14:00:27  event 0"},
      {"two quivels, seven events",
       {"\u2014 (\u2014)", "api.orvane.example", ada, {{"q1", "Design"}, {"q2", "Ops"}}, now - 5min, 0, events(7)},
       "Orvane for Linux \u2014 (\u2014)\nEnvironment: api.orvane.example\nAccount: ada@example.com\nUser ID: u1\n"
       "Synced quivels:\nDesign (q1)\nOps (q2)\nLast sync: Updated 5 min. ago\nUnresolved conflicts: 0\n\n"
       "Recent events:\n14:00:27  event 0\n14:00:26  event 1\n14:00:25  event 2\n14:00:24  event 3\n"
       "14:00:23  event 4\n14:00:22  event 5\n14:00:21  event 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole report must match exactly, with its line breaks and the blank line before the
    // events.
    EXPECT_EQ(diagnosticsReport(c.facts, now), c.report);
  }
}

TEST(DiagnosticsReport, FactRowsAndTheirDots) {
  // With nothing known, only the account and conflict rows are marked success; a count of 0
  // conflicts also gets the success colour.
  const DiagnosticsFacts none{"1.0 (1)", "host", Session::signedOut(), {}, std::nullopt, 0, {}};
  EXPECT_EQ(factRows(none, now), (std::vector<FactRow>{
                                     {"environment", "Environment", "host", "textTertiary"},
                                     {"account", "Account", "\u2014", "success"},
                                     {"userId", "User ID", "Not available", "textTertiary"},
                                     {"noQuivels", "Synced quivels", "None", "textTertiary"},
                                     {"lastSync", "Last sync", "Not yet synced", "textTertiary"},
                                     {"conflicts", "Unresolved conflicts", "0", "success"},
                                     {"version", "App version", "1.0 (1)", "textTertiary"},
                                 }));
  // With one quivel, its row takes the place of the "no quivels" row, under the id quivel:q1 with
  // the name as label and the id as value, so the count stays at seven. Three conflicts turn the
  // dot to warning.
  const DiagnosticsFacts full{"1.0 (1)", "host", Session::signedIn("a@b.c", "u1"), {{"q1", "Design"}}, now, 3, {}};
  EXPECT_EQ(factRows(full, now), (std::vector<FactRow>{
                                     {"environment", "Environment", "host", "textTertiary"},
                                     {"account", "Account", "a@b.c", "success"},
                                     {"userId", "User ID", "u1", "success"},
                                     {"quivel:q1", "Design", "q1", "success"},
                                     {"lastSync", "Last sync", "Updated just now", "success"},
                                     {"conflicts", "Unresolved conflicts", "3", "warning"},
                                     {"version", "App version", "1.0 (1)", "textTertiary"},
                                 }));
}

TEST(DiagnosticsViewModel, CopiesTheReportAndOpensTheHelpPage) {
  UtcZone zone;
  auto preview = test::homePreview();
  preview.syncedQuivels = {{"q1", "Design"}};
  preview.recentActivity = events(2);
  preview.lastSyncedAt = now - 2min;
  test::HomeWorld world(preview);
  // The view model reads the clock through the world model, so setting the wall time to now makes
  // a last sync at now - 2 min show as 2 min. ago.
  world.clock->setWall(now);
  DiagnosticsViewModel vm;
  vm.setModel(world.model.get());
  EXPECT_EQ(vm.eventLines(), (QStringList{"14:00:27  event 0", "14:00:26  event 1"}));
  // Seven rows, because the single synced quivel takes the place of the "no quivels" row.
  EXPECT_EQ(vm.factList()->count(), 7);

  vm.copyDiagnostics();
  ASSERT_EQ(world.clipboard.size(), 1u);
  // The version line comes from the running bundle, not from the preview, so it is built the same
  // way here.
  EXPECT_EQ(world.clipboard[0],
            "Orvane for Linux " + BundleVersion::displayString(bundle::Bundle::main()) +
                "\nEnvironment: api.orvane.example\nAccount: ada@example.com\nUser ID: u1\nSynced quivels:\n"
                "Design (q1)\nLast sync: Updated 2 min. ago\nUnresolved conflicts: 0\n\nRecent events:\n"
                "14:00:27  event 0\n14:00:26  event 1");

  // The help address is the web base joined with "help" by one slash, whether or not the base
  // already ends in a slash; each round pushes the new base through setPreview before asking.
  for (const auto& [base, help] : {std::pair{"https://orvane.example/", "https://orvane.example/help"},
                                   std::pair{"https://orvane.example/app", "https://orvane.example/app/help"}}) {
    preview.webBaseURL = base;
    world.model->setPreview(preview);
    vm.contactSupport();
    EXPECT_EQ(world.opened.back(), QUrl(help));
  }
}

}  // namespace
}  // namespace orvane::app::diagnostics
