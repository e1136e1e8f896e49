/*
 * These tests check that PortalAppearance turns the settings portal's appearance values into the
 * dark and reduceTransparency flags, read once at start and then kept up to date from change
 * signals. Each test makes a private bus, optionally puts a fake portal on its own connection, and
 * builds PortalAppearance on another connection. The start is asynchronous, so every test spins
 * the event loop until isSettled() before reading current(). The cases cover missing keys, a
 * missing portal, unrelated keys, signals forged by another connection, and a bus that stops
 * answering.
 */
#include "platform/desktop/Appearance.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>

#include <chrono>

#include <memory>
#include <optional>

#include "DesktopApplication.h"
#include "testing/QtEventLoop.h"
#include "testing/desktop/FakeSettingsPortal.h"
#include "testing/desktop/PrivateBus.h"

namespace orvane::desktop {
namespace {

using test::spinUntil;

TEST(PortalAppearance, ReadsColourSchemeAndContrastAtStart) {
  test::desktopApplication();
  struct Case {
    const char* name;
    std::optional<uint> colorScheme;  // none: the portal does not know it
    std::optional<uint> contrast;
    bool portal;
    Appearance expected;
  };
  // color-scheme 1 gives dark, while 2 and 0 do not; contrast 1 sets reduceTransparency. Missing
  // values and a missing portal both settle on {false, false}.
  const Case cases[] = {
      {"prefers dark", 1u, 0u, true, {true, false}},
      {"prefers light", 2u, 0u, true, {false, false}},
      {"no preference", 0u, std::nullopt, true, {false, false}},
      {"high contrast", 2u, 1u, true, {false, true}},
      {"dark and high contrast", 1u, 1u, true, {true, true}},
      {"settings unknown", std::nullopt, std::nullopt, true, {false, false}},
      {"no portal", std::nullopt, std::nullopt, false, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bus for each case keeps one case's portal from answering the next.
    test::PrivateBus bus;
    std::unique_ptr<test::FakeSettingsPortal> portal;
    if (c.portal) {
      portal = std::make_unique<test::FakeSettingsPortal>(bus.connect());
      if (c.colorScheme) portal->appearance["color-scheme"] = *c.colorScheme;
      if (c.contrast) portal->appearance["contrast"] = *c.contrast;
    }
    PortalAppearance appearance(bus.connect());
    ASSERT_TRUE(spinUntil([&] { return appearance.isSettled(); }));
    EXPECT_EQ(appearance.current(), c.expected);
  }
}

TEST(PortalAppearance, FollowsChanges) {
  test::desktopApplication();
  test::PrivateBus bus;
  test::FakeSettingsPortal portal(bus.connect());
  portal.appearance["color-scheme"] = 2u;
  PortalAppearance appearance(bus.connect());
  ASSERT_TRUE(spinUntil([&] { return appearance.isSettled(); }));
  // The spy is attached only after the start has settled, so the initial read is not counted as a
  // change.
  QSignalSpy changes(&appearance, &AppearanceSource::changed);

  portal.change("color-scheme", 1u);
  ASSERT_TRUE(spinUntil([&] { return appearance.current().dark; }));
  portal.change("contrast", 1u);
  ASSERT_TRUE(spinUntil([&] { return appearance.current().reduceTransparency; }));
  // An unrelated key emits no change. The count of 3 below comes from dark on, contrast on, and
  // dark off, which ends at {false, true}.
  portal.change("accent-color", 7u);  // not ours
  portal.change("color-scheme", 0u);
  ASSERT_TRUE(spinUntil([&] { return !appearance.current().dark; }));
  EXPECT_EQ(changes.count(), 3);
  EXPECT_EQ(changes.last().at(0).value<Appearance>(), (Appearance{false, true}));
}

// Changes count only from the connection that owns the portal's name; the owner is learned without
// a blocking call, so a start on a hung bus returns at once.
TEST(PortalAppearance, TakesChangesOnlyFromThePortalAndStartsOnAHungBus) {
  test::desktopApplication();
  test::PrivateBus bus;
  test::FakeSettingsPortal portal(bus.connect());
  QDBusConnection impostor = bus.connect();
  QDBusConnection ours = bus.connect();
  // The bus is paused before construction, so any blocking call in the constructor would stall
  // past the 200 ms bound.
  bus.pause();
  const auto start = std::chrono::steady_clock::now();
  PortalAppearance appearance(ours);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << "waited on the hung bus";
  bus.resume();
  ASSERT_TRUE(spinUntil([&] { return appearance.isSettled(); }));

  // The forged signal uses the portal's path, interface and member, and differs only in its
  // sender.
  QDBusMessage forged = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                                   "SettingChanged");
  forged << QString("org.freedesktop.appearance") << QString("color-scheme")
         << QVariant::fromValue(QDBusVariant(QVariant(1u)));
  impostor.send(forged);
  // The real portal's change is sent after the forgery and waited for, and the 50 spin below gives
  // extra time, so the forgery has had its chance to arrive before dark is checked.
  portal.change("contrast", 1u);
  ASSERT_TRUE(spinUntil([&] { return appearance.current().reduceTransparency; }));
  spinUntil([] { return false; }, 50);
  EXPECT_FALSE(appearance.current().dark) << "another connection's signal was taken";
  // The real portal can still turn dark on, which shows that only the impostor was ignored.
  portal.change("color-scheme", 1u);
  EXPECT_TRUE(spinUntil([&] { return appearance.current().dark; }));
}

}  // namespace
}  // namespace orvane::desktop
