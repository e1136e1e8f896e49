/*
 * Checks the panel's pure display rules. These cover which root view to show, the footer's pause
 * item, clamping of progress fractions, the "updated" and age labels, and the terms page URL. The
 * age labels are compared with ICU's own short English relative formatter. Each test is
 * table-driven, with one scoped trace per case.
 */
#include "app/shell/panel/PanelRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include "app/shell/panel/PanelModel.h"
#include "app/shell/panel/UpdatedLabel.h"

namespace orvane::app::panel {
namespace {

TEST(PanelRootView, GatesThenScreenThenTransferHostByDraftState) {
  using S = PanelScreen;
  struct Case {
    const char* name;
    bool signedIn;
    bool needsTerms;
    S screen;
    std::optional<std::string> draft;
    const char* shown;
  };
  // Precedence: signed out wins, then the terms gate, then the screen. Any transfer screen picks
  // its view from the draft state alone, and no draft or an unknown state shows the staged view.
  const Case cases[] = {
      {"signed out beats every screen", false, true, S::preferences, "done", "SignInView"},
      {"terms gate whatever the screen says", true, true, S::diagnostics, std::nullopt, "TermsGateView"},
      {"home", true, false, S::home, "uploading", "HomeView"},
      {"diagnostics", true, false, S::diagnostics, std::nullopt, "DiagnosticsView"},
      {"preferences", true, false, S::preferences, std::nullopt, "PreferencesView"},
      {"done without a draft is staged", true, false, S::transferDone, std::nullopt, "TransferStagedView"},
      {"staged", true, false, S::transferStaged, "staged", "TransferStagedView"},
      {"queued offline is staged", true, false, S::transferStaged, "queued_offline", "TransferStagedView"},
      {"unknown state is staged", true, false, S::transferError, "exploded", "TransferStagedView"},
      {"uploading", true, false, S::transferStaged, "uploading", "TransferUploadingView"},
      {"zip wait uploads", true, false, S::transferStaged, "zip_wait", "TransferUploadingView"},
      {"done", true, false, S::transferStaged, "done", "TransferDoneView"},
      {"failed", true, false, S::transferUploading, "failed", "TransferErrorView"},
      {"failed after complete", true, false, S::transferStaged, "failed_post_complete", "TransferErrorView"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rootViewName(c.signedIn, c.needsTerms, c.screen, c.draft), c.shown);
  }
}

TEST(PanelFooter, PauseItemRetriesOnlyAnErrorPause) {
  using A = FooterPauseItem::Action;
  struct Case {
    const char* name;
    std::optional<std::string> pausedMessage;
    bool isPaused;
    bool canToggle;
    A action;
    const char* icon;
    const char* tooltip;
    bool enabled;
  };
  // Retry is chosen only when there is a paused message but the user has not paused. Its tooltip
  // ends with that message. With no coordinator, the item stays Pause but is disabled.
  const Case cases[] = {
      {"no coordinator", std::nullopt, false, false, A::pause, "pause.fill", "Pause syncing", false},
      {"syncing", std::nullopt, false, true, A::pause, "pause.fill", "Pause syncing", true},
      {"paused by the user", "Paused", true, true, A::resume, "play.fill", "Resume syncing", true},
      {"stopped on an error", "Session expired \u2014 sign in again", false, false, A::retry, "arrow.clockwise",
       "Retry sync \u2014 Session expired \u2014 sign in again", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto item = footerPauseItem(c.pausedMessage, c.isPaused, c.canToggle);
    EXPECT_EQ(item.action, c.action);
    EXPECT_EQ(item.icon, c.icon);
    EXPECT_EQ(item.tooltip, c.tooltip);
    EXPECT_EQ(item.enabled, c.enabled);
  }
}

TEST(PanelProgressBar, FractionClampsAndNaNDrawsEmpty) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Values clamp to 0...1, infinities land on the nearer end, and NaN draws as empty.
  const std::pair<double, double> cases[] = {{-0.5, 0}, {0, 0}, {0.25, 0.25}, {1, 1}, {1.7, 1}, {nan, 0}, {inf, 1}, {-inf, 0}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(clampFraction(in), out);
  }
}

TEST(UpdatedLabel, JustNowUnderThirtySecondsThenLargestUnit) {
  using namespace std::chrono;
  const system_clock::time_point now = sys_days{year{2026} / 7 / 1} + hours(12);
  struct Case {
    const char* name;
    std::optional<system_clock::time_point> at;
    const char* text;
  };
  // Under 30 s, and any future time, reads "just now". Otherwise the largest whole unit is used,
  // truncated: 5 min 40 s reads 5 min, and 2 hr 59 min reads 2 hr.
  const Case cases[] = {
      {"no date", std::nullopt, "Not yet synced"},
      {"29 s", now - seconds(29), "Updated just now"},
      {"30 s", now - seconds(30), "Updated 30 sec. ago"},
      {"future", now + minutes(5), "Updated just now"},
      {"minutes", now - minutes(5) - seconds(40), "Updated 5 min. ago"},
      {"hours", now - hours(2) - minutes(59), "Updated 2 hr. ago"},
      {"days", now - days(3), "Updated 3 days ago"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(updatedLabel(c.at, now), c.text);
  }
}

// The ages are written out, not formatted by ICU at run time: they must read as ICU's short-style
// en_US formatter would put them, singular and plural.
TEST(UpdatedLabel, AgesReadAsICUsShortEnglishFormatter) {
  using namespace std::chrono;
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter icuFormatter(icu::Locale("en", "US"), nullptr, UDAT_STYLE_SHORT,
                                              UDISPCTX_CAPITALIZATION_NONE, status);
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  const system_clock::time_point now = sys_days{year{2026} / 7 / 1} + hours(12);
  // 31,556,952 s is 365.2425 days, and a month is a twelfth of that, 2,629,746 s.
  const seconds minute(60), hour(3600), day(86400), week(7 * 86400), month(2'629'746), year(31'556'952);
  struct Case {
    seconds elapsed;
    double count;
    URelativeDateTimeUnit unit;
  };
  // Each pair sits on a unit's edges: 59 s stays in seconds, a full minute switches to minutes,
  // and likewise up through the years, including a large count of 250 years.
  const Case cases[] = {
      {seconds(59), 59, UDAT_REL_UNIT_SECOND},     {minute, 1, UDAT_REL_UNIT_MINUTE},
      {minute * 2, 2, UDAT_REL_UNIT_MINUTE},       {hour, 1, UDAT_REL_UNIT_HOUR},
      {hour * 23, 23, UDAT_REL_UNIT_HOUR},         {day, 1, UDAT_REL_UNIT_DAY},
      {day * 6, 6, UDAT_REL_UNIT_DAY},             {week, 1, UDAT_REL_UNIT_WEEK},
      {week * 4, 4, UDAT_REL_UNIT_WEEK},           {month, 1, UDAT_REL_UNIT_MONTH},
      {month * 11, 11, UDAT_REL_UNIT_MONTH},       {year, 1, UDAT_REL_UNIT_YEAR},
      {year * 3, 3, UDAT_REL_UNIT_YEAR},           {year * 250, 250, UDAT_REL_UNIT_YEAR},
  };
  for (const Case& c : cases) {
    icu::UnicodeString formatted;
    // The count is negated so that ICU formats it as a past age ("ago"), which is the form
    // timeLabel produces.
    icuFormatter.formatNumeric(-c.count, c.unit, formatted, status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    std::string expected;
    formatted.toUTF8String(expected);
    SCOPED_TRACE(expected);
    EXPECT_EQ(timeLabel(now - c.elapsed, now), expected);
  }
}

TEST(PanelModelTerms, TermsPageReplacesAnyQuery) {
  // Any query in the base is replaced and the path is kept. A base with no path gets the query
  // directly after the host and port.
  const std::pair<const char*, const char*> cases[] = {
      {"https://web.example/", "https://web.example/?legal=terms"},
      {"https://web.example/app?tab=files&x=1", "https://web.example/app?legal=terms"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080?legal=terms"},
  };
  for (const auto& [base, page] : cases) {
    SCOPED_TRACE(base);
    EXPECT_EQ(PanelModel::termsOfServiceURL(base), page);
  }
}

}  // namespace
}  // namespace orvane::app::panel
