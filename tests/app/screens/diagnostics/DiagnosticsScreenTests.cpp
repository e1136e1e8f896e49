/*
 * Renders the diagnostics screen in the panel window in four states (empty or full, light or dark)
 * and saves a PNG of each. Every run also checks the layout by item objectName: the number of fact
 * rows and event lines, the size of the retry tool and how tall the scroll area may grow. Both
 * search helpers walk the visual tree from the window's root item, so they also reach items that a
 * Repeater creates.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>

#include "app/shell/panel/PanelController.h"
#include "app/shell/panel/PanelPalette.h"
#include "app/shell/panel/PanelWindow.h"
#include "testing/ScreenshotChecks.h"
#include "tests/app/screens/home/HomeWorld.h"

namespace orvane::app::diagnostics {
namespace {

using namespace std::chrono_literals;
using test::spinUntil;

// Depth-first search in pre-order, starting with in itself; returns the first item whose
// objectName matches, or nullptr if none does.
QQuickItem* diagnosticsItem(QQuickItem* in, const QString& name) {
  if (in->objectName() == name) return in;
  for (QQuickItem* child : in->childItems())
    if (QQuickItem* found = diagnosticsItem(child, name)) return found;
  return nullptr;
}

// Collects every match in the same pre-order as diagnosticsItem, so a count covers all rows,
// including those made by repeaters.
std::vector<QQuickItem*> diagnosticsItems(QQuickItem* in, const QString& name) {
  std::vector<QQuickItem*> found;
  if (in->objectName() == name) found.push_back(in);
  for (QQuickItem* child : in->childItems())
    for (QQuickItem* item : diagnosticsItems(child, name)) found.push_back(item);
  return found;
}

TEST(DiagnosticsScreenshots, EmptyAndFullInBothAppearances) {
  const QString dir = QStringLiteral(ORVANE_DIAGNOSTICS_SHOTS_DIR);
  QDir().mkpath(dir);
  for (const bool full : {false, true}) {
    for (const bool dark : {false, true}) {
      const QString name = QStringLiteral("diagnostics-%1-%2").arg(full ? "full" : "empty", dark ? "dark" : "light");
      SCOPED_TRACE(name.toStdString());
      auto preview = test::homePreview();
      // The empty state only drops the user id; the full state fills every fact with long or
      // plural values to stress the layout.
      if (!full) {
        preview.userId.reset();
      } else {
        preview.environmentHost = "api.a-rather-long-staging-environment-name.orvane.example";
        preview.syncedQuivels = {{"q1", "Design"}, {"q2", "Operations"}};
        preview.lastSyncedAt = std::chrono::sys_days{std::chrono::year{2026} / 7 / 1} - 3min;
        ConflictRecord record;
        SyncItem item;
        item.finderName = "a.txt";
        // Three copies of the same default record and item are enough, because only the number of
        // conflict rows affects the screen.
        preview.conflictRows = {{record, item}, {record, item}, {record, item}};
        for (int i = 0; i < 5; ++i)
          preview.recentActivity.push_back({"Report " + std::to_string(i) + ".pdf arrived from the web",
                                            std::chrono::sys_days{std::chrono::year{2026} / 7 / 1} - std::chrono::minutes(i),
                                            ActivityDirection::fromWeb});
      }
      test::HomeWorld world(preview);
      world.model->setScreen(panel::PanelScreen::diagnostics);
      panel::PanelPalette palette;
      palette.setDark(dark);
      // The lambda lists no windows, so the panel is shown with nothing else on screen.
      panel::PanelController controller(*world.model, palette, [] { return std::vector<panel::ListedWindow>{}; });
      controller.showPanel(QRect(400, 2, 24, 24));
      ASSERT_TRUE(spinUntil([&] { return controller.window().isExposed(); }));
      QQuickItem* root = controller.window().rootObject();
      ASSERT_NE(diagnosticsItem(root, "DiagnosticsView"), nullptr);
      // The result is not checked: the window is grabbed even if the root height never reaches the
      // frame height.
      spinUntil([&] { return root->height() == controller.frame().height(); });
      const QImage image = controller.window().grabWindow();
      image.save(dir + "/" + name + ".png");
      EXPECT_TRUE(test::looksDrawn(image));

      const auto rows = diagnosticsItems(root, "factRow");
      // Eight with two synced quivels, because each quivel gets its own row; the empty case has a
      // single "no quivels" row among seven.
      EXPECT_EQ(rows.size(), full ? 8u : 7u);
      for (QQuickItem* row : rows) EXPECT_GE(row->height(), 26);
      QQuickItem* retry = diagnosticsItem(root, "retryAllTool");
      ASSERT_NE(retry, nullptr);
      EXPECT_DOUBLE_EQ(retry->width(), 80);
      EXPECT_DOUBLE_EQ(retry->height(), 27);
      EXPECT_LE(diagnosticsItem(root, "diagnosticsScroll")->height(), 420);
      // Five events give five lines; with none, one line remains, which holds the empty-activity
      // text.
      EXPECT_EQ(diagnosticsItems(root, "eventLine").size(), full ? 5u : 1u);
    }
  }
}

}  // namespace
}  // namespace orvane::app::diagnostics
