/*
 * Checks how the tray icon's look is derived and drawn. statusDot maps sign-in, sync status and a
 * transfer override to a dot and an icon alpha. FinishedTransferDot turns a transfer state into
 * that override, holding 'finished' for a fixed window from the first sighting. DotPulse animates
 * the pulsing dot's opacity on a clock, paintStatusIcon composites logo and dot, and
 * StatusIconRenderer ties them together, repainting on its own for pulse frames and when the
 * finished window ends. A manual clock makes every timer step exact.
 */
#include "app/shell/StatusDot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shell/DotPulse.h"
#include "app/shell/FinishedTransferDot.h"
#include "app/shell/StatusIconPainter.h"
#include "app/shell/StatusIconRenderer.h"
#include "testing/ManualAppClock.h"

using namespace std::chrono_literals;

namespace orvane::app {
namespace {

using Case_ = DotSyncStatus::Case;

TEST(StatusDot, FirstRuleThatAppliesGivesDotAndAlpha) {
  const auto paused = [](std::string text) { return DotSyncStatus{Case_::paused, std::move(text)}; };
  struct Case {
    const char* name;
    bool signedIn;
    std::optional<DotSyncStatus> status;
    StatusDotOverride override;
    StatusIconLook look;
  };
  // Order matters: signed out wins over everything, then a transfer in progress, then a finished
  // one, then sync status. A pause counts as the user's only when its text is exactly "Paused"
  // (grey, alpha 0.65); other pause text, even lower-case "paused", reads as an error and gets a
  // solid amber dot.
  const Case cases[] = {
      {"signed out while uploading", false, DotSyncStatus{Case_::syncing, ""}, StatusDotOverride::transferInProgress,
       {StatusDot::none(), 0.4}},
      {"upload beats an error", true, paused("Disk full"), StatusDotOverride::transferInProgress,
       {StatusDot::pulsing(), 1.0}},
      {"finished beats waiting", true, DotSyncStatus{Case_::waitingForConnection, ""}, StatusDotOverride::transferFinished,
       {StatusDot::solid(StatusDotColor::green), 1.0}},
      {"no quivel synced", true, std::nullopt, StatusDotOverride::idle, {StatusDot::none(), 1.0}},
      {"up to date", true, DotSyncStatus{Case_::upToDate, ""}, StatusDotOverride::idle, {StatusDot::none(), 1.0}},
      {"user pause", true, paused("Paused"), StatusDotOverride::idle, {StatusDot::solid(StatusDotColor::gray), 0.65}},
      {"pause by an error", true, paused("paused"), StatusDotOverride::idle,
       {StatusDot::solid(StatusDotColor::amber), 1.0}},
      {"syncing", true, DotSyncStatus{Case_::syncing, ""}, StatusDotOverride::idle, {StatusDot::none(), 1.0}},
      {"waiting for connection", true, DotSyncStatus{Case_::waitingForConnection, ""}, StatusDotOverride::idle,
       {StatusDot::hollow(), 0.65}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statusDot(c.signedIn, c.status, c.override), c.look);
  }
  // The table relies on this: solid dots of different colours compare unequal.
  EXPECT_NE(StatusDot::solid(StatusDotColor::gray), StatusDot::solid(StatusDotColor::amber));
}

TEST(FinishedTransferDot, GreenForFourSecondsFromTheFirstSightingThenARecheckClearsIt) {
  auto clock = std::make_shared<test::ManualAppClock>();
  int refreshes = 0;
  FinishedTransferDot dot(clock, [&] { ++refreshes; });

  // A state that is not done, such as "uploading", pulses and does not start the finished window.
  EXPECT_EQ(dot.override("uploading"), StatusDotOverride::transferInProgress);
  // The first sighting of done starts the 4 s window and schedules one re-check timer.
  EXPECT_EQ(dot.override("done"), StatusDotOverride::transferFinished);
  clock->advance(3s);
  EXPECT_EQ(dot.override("done"), StatusDotOverride::transferFinished) << "a second look does not extend it";
  EXPECT_EQ(clock->pendingTimers(), 1u);
  clock->advance(999ms);
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(dot.override("done"), StatusDotOverride::transferFinished);
  clock->advance(1ms);
  // Exactly 4 s after the first sighting the override reads idle, even before the timer fires.
  EXPECT_EQ(dot.override("done"), StatusDotOverride::idle);
  clock->advance(100ms);
  // The timer was set once, for 4100 ms: the 4 s window plus 100 ms, so the re-check lands after
  // expiry.
  EXPECT_EQ(refreshes, 1) << "the re-check 4.1 s after the first sighting";
  EXPECT_EQ(clock->delays(), (std::vector<std::chrono::nanoseconds>{4100ms}));

  // Leaving done clears the time: the next finished Transfer gets its own window.
  for (std::optional<std::string> state : {std::optional<std::string>("staged"), std::optional<std::string>()}) {
    // Done stays idle while the spent time is remembered; any other state, including no state at
    // all, forgets it, and the next done opens a fresh window.
    EXPECT_EQ(dot.override("done"), StatusDotOverride::idle);
    EXPECT_EQ(dot.override(state), StatusDotOverride::idle);
    EXPECT_EQ(dot.override("done"), StatusDotOverride::transferFinished);
    clock->advance(5s);
  }
}

TEST(DotPulse, RunsFromFullToLowAndBackAndStopsAtFullOpacity) {
  auto clock = std::make_shared<test::ManualAppClock>();
  int repaints = 0;
  DotPulse pulse(clock, [&] { ++repaints; });
  EXPECT_EQ(pulse.opacity(), 1.0);

  pulse.setPulsing(true);
  // Starts at full opacity and falls linearly to 0.35 at 1100 ms, half of the cycle.
  EXPECT_DOUBLE_EQ(pulse.opacity(), 1.0);
  clock->advance(1100ms);
  EXPECT_NEAR(pulse.opacity(), 0.35, 1e-9);
  pulse.setPulsing(true);  // still pulsing: the cycle goes on where it was
  clock->advance(550ms);
  // Halfway back up: 0.35 + (1 − 0.35) × 550 / 1100 = 0.675.
  EXPECT_NEAR(pulse.opacity(), 0.675, 1e-9);
  clock->advance(550ms);
  EXPECT_NEAR(pulse.opacity(), 1.0, 1e-9);
  // One whole 2200 ms cycle repaints framesPerCycle times.
  EXPECT_EQ(repaints, DotPulse::framesPerCycle);

  pulse.setPulsing(false);
  // Stopping snaps opacity back to 1 and cancels the frame timer, so no more repaints come.
  EXPECT_EQ(pulse.opacity(), 1.0);
  clock->advance(10s);
  EXPECT_EQ(repaints, DotPulse::framesPerCycle);
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST(StatusIconPainter, IconTakesTheAppearanceAndAlphaAndTheDotItsColour) {
  QImage logo(44, 44, QImage::Format_ARGB32);
  logo.fill(Qt::transparent);
  // Only the logo's alpha is used: its colour is replaced by black on a light appearance and white
  // on a dark one.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) logo.setPixelColor(x, y, QColor(90, 10, 200));  // any colour: a mask
  const QPoint inLogo(5, 5);
  const QPoint dotCentre = statusDotRect(QSizeF(44, 44)).center().toPoint();

  struct Case {
    const char* name;
    StatusIconFrame frame;
    QColor logoPixel;  // un-premultiplied
    QColor dotPixel;
  };
  // As the cases show, the frame holds the dot, icon alpha, dark appearance and dot opacity.
  // Alphas are the factor times 255: 0.4 gives 102, 0.65 gives 166, and a pulse at 0.35 gives a
  // dot alpha of 89. The hollow ring leaves its centre clear.
  const Case cases[] = {
      {"light, full", {StatusDot::none(), 1.0, false, 1.0}, QColor(0, 0, 0, 255), QColor(0, 0, 0, 0)},
      {"dark, faded", {StatusDot::none(), 0.4, true, 1.0}, QColor(255, 255, 255, 102), QColor(0, 0, 0, 0)},
      {"amber", {StatusDot::solid(StatusDotColor::amber), 1.0, false, 1.0}, QColor(0, 0, 0, 255),
       QColor(255, 149, 0, 255)},
      {"green", {StatusDot::solid(StatusDotColor::green), 1.0, true, 1.0}, QColor(255, 255, 255, 255),
       QColor(52, 199, 89, 255)},
      {"pulse at its lowest", {StatusDot::pulsing(), 1.0, false, 0.35}, QColor(0, 0, 0, 255),
       QColor(62, 130, 247, 89)},
      {"ring: hollow centre", {StatusDot::hollow(), 0.65, false, 1.0}, QColor(0, 0, 0, 166), QColor(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage icon = paintStatusIcon(logo, c.frame).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), logo.size());
    const QColor logoPixel = icon.pixelColor(inLogo);
    const QColor dotPixel = icon.pixelColor(dotCentre);
    // Tolerances allow for rounding through premultiplied storage; colour channels are compared
    // only where the pixel is not fully transparent, since they carry nothing there.
    EXPECT_NEAR(logoPixel.alpha(), c.logoPixel.alpha(), 2);
    if (c.logoPixel.alpha() > 0) {
      EXPECT_NEAR(logoPixel.red(), c.logoPixel.red(), 2);
    }
    EXPECT_NEAR(dotPixel.alpha(), c.dotPixel.alpha(), 2);
    if (c.dotPixel.alpha() > 0) {
      EXPECT_NEAR(dotPixel.red(), c.dotPixel.red(), 3);
      EXPECT_NEAR(dotPixel.green(), c.dotPixel.green(), 3);
      EXPECT_NEAR(dotPixel.blue(), c.dotPixel.blue(), 3);
    }
  }
}

// Uploading pulses (repainted by itself), done shows green, and the icon loses the dot 4.1 s
// after the Transfer was first seen done without anyone refreshing it.
TEST(StatusIconRenderer, RepaintsForThePulseAndWhenTheFinishedWindowEnds) {
  auto clock = std::make_shared<test::ManualAppClock>();
  QImage logo(22, 22, QImage::Format_ARGB32);
  logo.fill(Qt::black);
  std::vector<QColor> dotPixels;
  const QPoint dotCentre = statusDotRect(QSizeF(22, 22)).center().toPoint();
  StatusIconRenderer renderer(logo, clock, [&](const QImage& icon) {
    dotPixels.push_back(icon.convertToFormat(QImage::Format_ARGB32).pixelColor(dotCentre));
  });
  const DotSyncStatus upToDate{Case_::upToDate, ""};

  // "uploading" gives a pulsing dot, and the renderer repaints each pulse frame through the
  // callback without further refresh calls.
  renderer.refresh({true, upToDate, "uploading", false});
  EXPECT_EQ(renderer.look().dot, StatusDot::pulsing());
  clock->advance(1100ms);
  ASSERT_GT(dotPixels.size(), 2u);
  EXPECT_LT(dotPixels.back().alpha(), 100) << "the pulse at its lowest";

  // Done shows green and stops the pulse frames.
  renderer.refresh({true, upToDate, "done", true});
  EXPECT_EQ(renderer.look().dot, StatusDot::solid(StatusDotColor::green));
  const std::size_t painted = dotPixels.size();
  clock->advance(4s);
  EXPECT_EQ(dotPixels.size(), painted) << "no pulse frames once done";
  clock->advance(100ms);
  // The only repaint is the re-check 4.1 s after done was first seen; it drops the dot, so the
  // opaque black logo shows through.
  ASSERT_EQ(dotPixels.size(), painted + 1);
  EXPECT_EQ(renderer.look().dot, StatusDot::none());
  EXPECT_EQ(dotPixels.back().alpha(), 255) << "the logo shows where the dot was";
  EXPECT_EQ(clock->pendingTimers(), 0u);

  // With a null logo the renderer never calls the paint callback.
  StatusIconRenderer noLogo(QImage(), clock, [&](const QImage&) { FAIL() << "nothing to paint"; });
  noLogo.refresh({false, std::nullopt, std::nullopt, false});
}

}  // namespace
}  // namespace orvane::app
