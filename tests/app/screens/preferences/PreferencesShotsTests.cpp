/*
 * Renders the preferences screen in its panel window for five setups, in light and dark
 * appearance, and saves each grab as a PNG in the configured shots directory. Each pass builds its
 * own PreferencesWorld and controller, then answers the notification and size requests and waits
 * until the layout settles before grabbing. After the grab it checks the frame height, control
 * sizes, text pixel sizes and that quivel names are plain text. Items are found by object name
 * through the visual tree.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>

#include "app/shell/panel/PanelController.h"
#include "app/shell/panel/PanelPalette.h"
#include "app/shell/panel/PanelWindow.h"
#include "testing/ScreenshotChecks.h"
#include "tests/app/screens/preferences/PreferencesWorld.h"

namespace orvane::app::panel {
namespace {

using test::PreferencesWorld;
using test::spinUntil;

// The directory comes from a compile definition and is created if missing, so image.save has a
// folder to write into.
QString preferencesShotsDir() {
  const QString dir = QStringLiteral(ORVANE_PREFERENCES_SHOTS_DIR);
  QDir().mkpath(dir);
  return dir;
}

// The visual tree's items of that name (a Repeater's rows are not the QObject children of it).
void collectItems(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
  // Depth-first, parent before children, so value(0) in the callers is the first match in tree
  // order.
  if (item->objectName() == name) found.push_back(item);
  for (QQuickItem* child : item->childItems()) collectItems(child, name, found);
}
QList<QQuickItem*> itemsNamed(QQuickItem* root, const char* name) {
  QList<QQuickItem*> found;
  collectItems(root, QString::fromLatin1(name), found);
  return found;
}

void expectItemSize(QQuickItem* root, const char* name, double width, double height) {
  // value(0) yields null when no item has the name, which is passed on to test::expectItemSize.
  test::expectItemSize(itemsNamed(root, name).value(0), width, height, name);
}

TEST(PreferencesScreenshots, EachStateInBothAppearances) {
  enum class Setup { oneTarget, twoPendingSizes, unsyncCard, notificationsDenied, signOut };
  struct Case {
    const char* name;
    Setup setup;
  };
  const Case cases[] = {
      {"preferences-one-target", Setup::oneTarget},
      {"preferences-two-targets-pending", Setup::twoPendingSizes},
      {"preferences-unsync-card", Setup::unsyncCard},
      {"preferences-notifications-denied", Setup::notificationsDenied},
      {"preferences-sign-out", Setup::signOut},
  };
  for (const bool dark : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
      // q1's name contains markup so the final check can confirm that names are shown as plain
      // text. q1 and q3 are synced and q2 is not.
      PreferencesWorld world({{"q1", "Acme <b>Design</b>", true}, {"q2", "Beta", false}, {"q3", "Cove archive", true}});
      world.withTargets(c.setup == Setup::twoPendingSizes ? 2 : 1);
      world.model().setScreen(PanelScreen::preferences);
      // Marks q2 as waiting on a toggle for the two-targets setup.
      if (c.setup == Setup::twoPendingSizes) world.model().setPendingQuivelToggleIds({"q2"});
      PanelPalette palette;
      palette.setDark(dark);
      PanelController controller(world.model(), palette);
      controller.showPanel(QRect(400, 2, 24, 24));
      ASSERT_TRUE(spinUntil([&] { return controller.window().isExposed(); }));
      QQuickItem* root = controller.window().rootObject();
      auto* prefs = root->findChild<PreferencesViewModel*>("preferencesViewModel");
      ASSERT_NE(prefs, nullptr);
      // The screen asks for permission when it loads, so the answer is given only after the view
      // model exists, then the test waits for the status to leave notDetermined.
      world.answerPermission(c.setup == Setup::notificationsDenied ? NotificationAuthorization::denied
                                                                   : NotificationAuthorization::authorized);
      ASSERT_TRUE(spinUntil([&] { return prefs->notificationStatus() != NotificationAuthorization::notDetermined; }));
      // Sizes are answered only for the synced quivels, q1 and q3. Row 0 changing from the "—"
      // placeholder shows that the answers reached the screen.
      for (const char* id : {"q1", "q3"}) world.answerSize(id, 0, c.setup == Setup::twoPendingSizes ? "48.2 MB" : "1.2 GB");
      ASSERT_TRUE(spinUntil([&] { return prefs->quivelRows()->rows()[0].sizeLabel != "—"; }));
      // Tapping a synced quivel opens the unsync card instead of toggling.
      if (c.setup == Setup::unsyncCard) prefs->tapQuivel("q1");
      if (c.setup == Setup::signOut) prefs->setConfirmingSignOut(true);
      if (c.setup == Setup::notificationsDenied) {
        // The notification rows are at the end of the scroll area.
        auto* scroll = itemsNamed(root, "preferencesScroll").value(0);
        ASSERT_NE(scroll, nullptr);
        // Scrolls to the bottom: contentY = contentHeight − height.
        scroll->setProperty("contentY", scroll->property("contentHeight").toDouble() - scroll->height());
        EXPECT_TRUE(itemsNamed(root, "openSystemSettings").value(0)->isVisible());
      }
      // The root may itself be the panel item, so it is checked before searching its children.
      QQuickItem* panel = root->objectName() == QLatin1String("panel") ? root : root->findChild<QQuickItem*>("panel");
      ASSERT_NE(panel, nullptr);
      auto* content = itemsNamed(root, "panelContent").value(0);
      ASSERT_NE(content, nullptr);
      // A frame lays the new state out; the window follows the content's height, then the scene the
      // window's.
      (void)controller.window().grabWindow();
      // The frame height is the content's implicit height capped at 560. For example, 700 gives
      // 560. The panel item must also have caught up to that height.
      ASSERT_TRUE(spinUntil([&] {
        return std::min(560.0, content->implicitHeight()) == controller.frame().height() &&
               panel->height() == controller.frame().height();
      }));
      const QImage image = controller.window().grabWindow();
      image.save(preferencesShotsDir() + "/" + c.name + (dark ? "-dark" : "-light") + ".png");
      EXPECT_TRUE(test::looksDrawn(image));
      EXPECT_LE(controller.frame().height(), 560);
      // The sign-out state skips the layout checks below.
      if (c.setup == Setup::signOut) continue;
      expectItemSize(root, "launchAtLoginSwitch", 34, 20);
      // The transfers section shows only when two targets are set up.
      EXPECT_EQ(root->findChild<QQuickItem*>("transfersSection")->isVisible(), c.setup == Setup::twoPendingSizes);
      if (c.setup == Setup::unsyncCard) {
        expectItemSize(root, "discardCancelButton", 0, 26);
        expectItemSize(root, "discardConfirmButton", 0, 26);
        continue;
      }
      // Each name is matched to the pixel size expected for its first item.
      for (const auto& [name, pixels] : {std::pair{"accountLine", 12.5}, {"quivelSize", 10.5},
                                         {"diagnosticsLink", 10.5}, {"signOutLink", 11.0}, {"quivelName", 12.0}})
        test::expectTextPixels(itemsNamed(root, name).value(0), pixels, name);
      expectItemSize(root, "quivelRow", 336, 28);
      expectItemSize(root, "quivelCheckbox", 15, 15);
      const auto names = itemsNamed(root, "quivelName");
      ASSERT_EQ(names.size(), 3);
      // PlainText keeps q1's markup from being rendered as bold.
      for (auto* name : names) EXPECT_EQ(name->property("textFormat").toInt(), Qt::PlainText);
    }
  }
}

}  // namespace
}  // namespace orvane::app::panel
