/*
 * Loads OrvaneMiniSwitch and OrvaneMiniCheckbox into a ComponentHost. It checks click handling,
 * opacity, size and palette-driven colours by reading the properties of named child items.
 * Expected colours come from PanelPalette::resolve for the light palette, and for the dark one
 * after host.palette.setDark.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "tests/app/shell/panel/ComponentHost.h"

namespace orvane::app::panel {
namespace {

using Token = PanelPalette::Token;

QColor colourOf(const QObject* item, const char* property) { return item->property(property).value<QColor>(); }

// QTest clicks in window coordinates, so the item's centre is mapped to the scene first.
void clickCentre(QQuickWindow& window, const QQuickItem* item) {
  QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// A click reaches the action only while enabled and given one; the drawing never changes by itself.
TEST(MiniControls, ClicksReachTheActionOnlyWhenEnabledWithOne) {
  struct Case {
    const char* control;
    bool enabled;
    bool hasAction;
    int clicks;
    double opacity;
  };
  // Disabled controls take no click and dim (0.45 for the switch, 0.55 for the checkbox). An
  // enabled control without an action keeps full opacity, but a click does nothing.
  const Case cases[] = {
      {"OrvaneMiniSwitch", true, true, 1, 1.0},    {"OrvaneMiniSwitch", false, true, 0, 0.45},
      {"OrvaneMiniSwitch", true, false, 0, 1.0},   {"OrvaneMiniCheckbox", true, true, 1, 1.0},
      {"OrvaneMiniCheckbox", false, true, 0, 0.55}, {"OrvaneMiniCheckbox", true, false, 0, 1.0},
  };
  for (const auto& c : cases) {
    // Each row runs in both states, with a fresh host every time, so neither clicks nor state
    // carry over.
    for (const bool on : {false, true}) {
      SCOPED_TRACE(std::string(c.control) + (c.enabled ? " enabled" : " disabled") +
                   (c.hasAction ? " with action" : " without") + (on ? " on" : " off"));
      test::ComponentHost host;
      // The root counts clicks, and the action line is added to the QML only when the row has an
      // action.
      auto* root = host.load("Item {\n  id: r\n  required property PanelPalette pal\n  property int clicks: 0\n"
                             "  width: 100; height: 60\n  " + std::string(c.control) +
                             " {\n    objectName: \"control\"; x: 20; y: 20; pal: r.pal\n    isOn: " + (on ? "true" : "false") +
                             "\n    enabled: " + (c.enabled ? "true" : "false") + "\n" +
                             (c.hasAction ? "    action: function() { r.clicks++ }\n" : "") + "  }\n}\n");
      ASSERT_NE(root, nullptr);
      auto* control = host.item("control");
      clickCentre(*host.window, control);
      EXPECT_EQ(root->property("clicks").toInt(), c.clicks);
      // The control never flips isOn itself; after a click the value is still whatever the QML
      // set.
      EXPECT_EQ(control->property("isOn").toBool(), on) << "the caller changes the value, not the control";
      EXPECT_DOUBLE_EQ(control->opacity(), c.opacity);
    }
  }
}

TEST(MiniControls, SwitchDrawsTrackAndKnobSide) {
  test::ComponentHost host;
  host.load("Item {\n required property PanelPalette pal\n width: 60; height: 30\n"
            " OrvaneMiniSwitch { objectName: \"switch\"; pal: parent.pal }\n}\n");
  auto* control = host.item("switch");
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->width(), 34);
  EXPECT_EQ(control->height(), 20);
  auto* track = host.item("switchTrack");
  auto* knob = host.item("switchKnob");
  EXPECT_EQ(colourOf(track, "color"), PanelPalette::resolve(Token::fillRest, false));
  // Off, the knob sits 3 px from the leading edge. On, it sits at 34 − 3 − 14 = 17, which is 3 px
  // from the trailing edge.
  EXPECT_EQ(knob->x(), 3) << "off: the knob at the leading end";
  EXPECT_EQ(knob->width(), 14);
  control->setProperty("isOn", true);
  EXPECT_EQ(colourOf(track, "color"), PanelPalette::resolve(Token::accent, false));
  EXPECT_EQ(knob->x(), 34 - 3 - 14) << "on: the knob at the trailing end";
  // Switching the palette to dark changes the bound track colour live, with no reload.
  host.palette.setDark(true);
  EXPECT_EQ(colourOf(track, "color"), PanelPalette::resolve(Token::accent, true));
}

TEST(MiniControls, CheckboxDrawsBoxBorderAndMark) {
  test::ComponentHost host;
  host.load("Item {\n required property PanelPalette pal\n width: 60; height: 30\n"
            " OrvaneMiniCheckbox { objectName: \"checkbox\"; pal: parent.pal }\n}\n");
  auto* control = host.item("checkbox");
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->width(), 15);
  EXPECT_EQ(control->height(), 15);
  auto* box = host.item("checkboxBox");
  auto* mark = host.item("checkmark");
  const auto border = [&] { return box->property("border").value<QObject*>(); };
  // Off, the box is clear with a muted 1.5 px border and no mark. On, it fills with the accent
  // colour and its border narrows to 1 px.
  EXPECT_EQ(colourOf(box, "color").alpha(), 0) << "off: clear";
  EXPECT_EQ(colourOf(border(), "color"), PanelPalette::resolve(Token::strokeMuted, false));
  EXPECT_DOUBLE_EQ(border()->property("width").toDouble(), 1.5);
  EXPECT_FALSE(mark->isVisible());
  control->setProperty("isOn", true);
  EXPECT_EQ(colourOf(box, "color"), PanelPalette::resolve(Token::accent, false));
  EXPECT_EQ(colourOf(border(), "color"), PanelPalette::resolve(Token::accent, false));
  EXPECT_DOUBLE_EQ(border()->property("width").toDouble(), 1);
  EXPECT_TRUE(mark->isVisible());
}

}  // namespace
}  // namespace orvane::app::panel
