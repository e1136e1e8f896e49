#include "platform/desktop/Appearance.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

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
  QSignalSpy changes(&appearance, &AppearanceSource::changed);

  portal.change("color-scheme", 1u);
  ASSERT_TRUE(spinUntil([&] { return appearance.current().dark; }));
  portal.change("contrast", 1u);
  ASSERT_TRUE(spinUntil([&] { return appearance.current().reduceTransparency; }));
  portal.change("accent-color", 7u);  // not ours
  portal.change("color-scheme", 0u);
  ASSERT_TRUE(spinUntil([&] { return !appearance.current().dark; }));
  EXPECT_EQ(changes.count(), 3);
  EXPECT_EQ(changes.last().at(0).value<Appearance>(), (Appearance{false, true}));
}

}  // namespace
}  // namespace orvane::desktop
