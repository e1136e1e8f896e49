/*
 * End-to-end tests of the home screen in the real panel window on the offscreen platform.
 * HomeScreen extends the fake world of HomeWorld with a PanelController that shows the panel. It
 * also provides lookup by objectName and a shoot step that waits for layout, grabs the window and
 * saves a PNG. Each test first changes the preview through the model and then reads geometry from
 * the visual tree in scroll-area or scene coordinates. The order matters: set the preview, list
 * transfers, act, let layout settle, then measure.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QMouseEvent>

#include "app/screens/home/HomeViewModel.h"
#include "app/shell/panel/PanelController.h"
#include "app/shell/panel/PanelEngine.h"
#include "app/shell/panel/PanelPalette.h"
#include "app/shell/panel/PanelWindow.h"
#include "testing/ScreenshotChecks.h"
#include "tests/app/screens/home/HomeWorld.h"

namespace orvane::app::home {
namespace {

using namespace std::chrono_literals;
using test::historyRow;
using test::spinUntil;

// A left click where the user points, sent to the window as its platform would. QTest's click
// would take the process's application for a QApplication, which these tests' is not.
void clickAt(QQuickWindow& window, QPointF at) {
  // A press followed by a release, both sent synchronously with sendEvent, so any handler has
  // already run when clickAt returns.
  for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    // The buttons argument gives the state after the event: left held on press, no button held on
    // release.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, window.mapToGlobal(at), Qt::LeftButton, held, {});
    QCoreApplication::sendEvent(&window, &event);
  }
}

// Creates the folder on every call, so a shot can be saved before anything else has made it.
QString homeShotsDir() {
  const QString dir = QStringLiteral(ORVANE_HOME_SHOTS_DIR);
  QDir().mkpath(dir);
  return dir;
}

// The home screen in the panel's window.
struct HomeScreen : test::HomeWorld {
  // Shows the panel as if from a 24×24 tray icon near the top of the screen, then waits for the
  // window to be exposed; EXPECT is used because a constructor cannot use ASSERT.
  explicit HomeScreen(panel::PanelModel::PreviewState preview) : HomeWorld(std::move(preview)) {
    controller = std::make_unique<panel::PanelController>(*model, palette, [] { return std::vector<panel::ListedWindow>{}; });
    controller->showPanel(QRect(400, 2, 24, 24));
    EXPECT_TRUE(spinUntil([&] { return controller->window().isExposed(); }));
  }
  // The controller is destroyed first, while the model and palette it was built on still exist.
  ~HomeScreen() { controller.reset(); }

  // By the visual tree, which reaches the delegates of repeaters too.
  static QQuickItem* findItem(QQuickItem* in, const QString& name) {
    if (in->objectName() == name) return in;
    for (QQuickItem* child : in->childItems())
      if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
  }
  QQuickItem* item(const char* name) const {
    return findItem(controller->window().rootObject(), QString::fromLatin1(name));
  }
  // Found among QObject children rather than the visual tree, because a view model is not a visual
  // item.
  HomeViewModel* home() const {
    return controller->window().rootObject()->findChild<HomeViewModel*>(QStringLiteral("homeViewModel"));
  }
  QImage shoot(const std::string& name) {
    // Let bindings, layouts and the window's new height settle.
    spinUntil([&] { return item("panel")->height() == controller->frame().height(); });
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    const QImage image = controller->window().grabWindow();
    image.save(homeShotsDir() + "/" + QString::fromStdString(name) + ".png");
    EXPECT_TRUE(test::looksDrawn(image)) << name;
    return image;
  }

  panel::PanelPalette palette;
  std::unique_ptr<panel::PanelController> controller;
};

// Three entries at 10 s, 4 min and 2 h before now, so the rows show different ages.
ActivityList someActivity(std::chrono::system_clock::time_point now) {
  return {{"Report.pdf arrived from the web", now - 10s, ActivityDirection::fromWeb},
          {"Budget.xlsx sent to Orvane", now - 4min, ActivityDirection::toOrvane},
          {"Notes.md arrived from the web", now - 2h, ActivityDirection::fromWeb}};
}

// Three Transfer rows with ids T1 to T3; the other tests press on rows by these ids.
std::vector<TransferHistoryRow> someTransfers() {
  return {historyRow("T1", 1, 0, 1, "2026-06-30T18:00:00.120Z"), historyRow("T2", 3, 1, 0, "2026-06-29T09:00:00Z"),
          historyRow("T3", 2, 0, 7, "2026-06-20T09:00:00Z")};
}

TEST(HomeScreenshots, EveryStateInBothAppearances) {
  ConflictRecord record;
  record.domainId = "q1";
  SyncItem first;
  first.id = "i1";
  first.finderName = "Pitch deck.key";
  SyncItem second;
  second.id = "i2";
  second.finderName = "Q3 \"final\" numbers.xlsx";

  // preview changes the state before it is applied, act runs against the shown screen, and lists
  // false skips listing the Transfers.
  struct Case {
    const char* name;
    std::function<void(panel::PanelModel::PreviewState&, std::chrono::system_clock::time_point)> preview;
    std::function<void(HomeScreen&)> act;
    bool lists = true;
  };
  const Case cases[] = {
      {"home-lists", [](auto& p, auto now) { p.status = SyncStatus::upToDate(now - 2min); p.recentActivity = someActivity(now); }, {}},
      {"home-paused-conflicts",
       [&](auto& p, auto) {
         p.status = SyncStatus::paused("Paused");
         p.isPaused = true;
         p.conflictRows = {{record, first}, {record, second}};
       },
       {}},
      {"home-offline", [](auto& p, auto) { p.status = SyncStatus::waitingForConnection(); }, {}},
      {"home-syncing", [](auto& p, auto) { p.status = SyncStatus::syncing(); }, {}},
      {"home-banner", [](auto&, auto) {}, [](HomeScreen& s) { s.model->setUpdateAvailableVersion("2.4.1"); }},
      {"home-empty", [](auto&, auto) {}, {}, false},
      {"home-sign-out", [](auto&, auto) {}, [](HomeScreen& s) { s.home()->setConfirmingSignOut(true); }},
      {"home-expire-card", [](auto&, auto) {}, [](HomeScreen& s) { s.home()->askToExpire("T2"); }},
      {"home-toast", [](auto&, auto) {}, [](HomeScreen& s) { s.home()->copyLink("T1"); }},
  };
  // Every case runs in light and then dark, so each name gets a -light or -dark suffix.
  for (const bool dark : {false, true}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + (dark ? "-dark" : "-light");
      SCOPED_TRACE(name);
      auto preview = test::homePreview();
      // The screen is built on the default preview, so that the case can read the screen's own
      // clock for now before it changes the preview and applies it.
      HomeScreen screen(preview);
      c.preview(preview, screen.clock->wallNow());
      screen.model->setPreview(preview);
      // The palette changes after the panel is already showing, so the shot also shows that
      // switching appearance at runtime works.
      screen.palette.setDark(dark);
      if (c.lists) screen.listTransfers(someTransfers());
      ASSERT_NE(screen.home(), nullptr);
      if (c.act) c.act(screen);
      if (std::string(c.name) == "home-toast") {
        auto* toast = screen.item("copyToast");
        // The toast fades in, so the test waits for full opacity before it checks the label's
        // pixels.
        ASSERT_TRUE(spinUntil([&] { return toast->opacity() == 1; }));
        EXPECT_TRUE(toast->isVisible());
        test::expectTextPixels(HomeScreen::findItem(toast, QStringLiteral("copyToastLabel")), 10.5, "toast");
      }
      screen.shoot(name);

      test::expectItemSize(screen.item("footer"), 336, 40, "footer");
      // With the sign-out confirmation open, the working area is hidden, so none of the checks on
      // scroll area, drop zone or status apply.
      if (std::string(c.name) == "home-sign-out") {
        EXPECT_FALSE(screen.item("homeWorkingArea")->isVisible());
        continue;
      }
      test::expectItemSize(screen.item("homeScrollArea"), 336, 160, "scroll area");
      test::expectItemSize(screen.item("dropZone"), 316, 0, "drop zone");
      if (std::string(c.name) == "home-banner") {
        auto* banner = screen.item("updateBanner");
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->property("accessibleName").toString(), "Update available, version 2.4.1. Install update.");
        // In scene coordinates, the banner's top must be above the drop zone's top.
        EXPECT_LT(banner->mapToScene(QPointF(0, 0)).y(), screen.item("dropZone")->mapToScene(QPointF(0, 0)).y());
      }
      EXPECT_LE(screen.item("accountPill")->width(), 140);
      const auto status = screen.model->status().kind;
      // The status dot is only checked for up to date and paused; the ring is only checked while
      // waiting for a connection.
      if (status == SyncStatus::Kind::upToDate || status == SyncStatus::Kind::paused)
        test::expectItemSize(screen.item("statusDot"), 7, 7, "dot");
      if (status == SyncStatus::Kind::waitingForConnection) test::expectItemSize(screen.item("statusRing"), 6, 6, "ring");
    }
  }
}

// A card that appears above the activity rows pushes them down: the status line and the whole
// card stay in the scroll area's view, while the panel is open and after it is opened again.
TEST(HomeScreen, CardsAppearingKeepTheStatusLineInView) {
  ConflictRecord record;
  record.domainId = "q1";
  SyncItem item;
  item.id = "i1";
  item.finderName = "Pitch deck.key";
  struct Case {
    const char* name;
    std::function<void(panel::PanelModel::PreviewState&)> change;
    bool whileClosed;
    // statusCard unless the case names another card, as the conflict case does.
    const char* card = "statusCard";
  };
  const Case cases[] = {
      {"paused while open", [](auto& p) { p.status = SyncStatus::paused("Paused"); p.isPaused = true; }, false},
      {"paused while closed", [](auto& p) { p.status = SyncStatus::paused("Paused"); p.isPaused = true; }, true},
      {"offline while open", [](auto& p) { p.status = SyncStatus::waitingForConnection(); }, false},
      {"conflict while closed", [&](auto& p) { p.conflictRows = {{record, item}}; }, true, "conflictCard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto preview = test::homePreview();
    HomeScreen screen(preview);
    // The starting state has no card: up to date two minutes ago, with activity rows that the new
    // card will push down.
    preview.status = SyncStatus::upToDate(screen.clock->wallNow() - 2min);
    preview.recentActivity = someActivity(screen.clock->wallNow());
    screen.model->setPreview(preview);
    screen.shoot("home-before-card");

    // A case that changes while closed shuts the panel before the change and shows it again
    // afterwards, so the card is laid out on a fresh opening.
    if (c.whileClosed) screen.controller->closePanel();
    c.change(preview);
    screen.model->setPreview(preview);
    if (c.whileClosed) {
      screen.controller->showPanel(QRect(400, 2, 24, 24));
      ASSERT_TRUE(spinUntil([&] { return screen.controller->window().isExposed(); }));
    }
    const char* cardName = c.card;
    // Waits until the card both exists and has a height, since it can be created before it is laid
    // out.
    ASSERT_TRUE(spinUntil([&] { return screen.item(cardName) && screen.item(cardName)->height() > 0; }));

    // Checks twice, as the card first appears and again after closing and reopening, because
    // reopening can reset the scroll position.
    for (const bool reopened : {false, true}) {
      SCOPED_TRACE(reopened ? "reopened" : "as it appeared");
      if (reopened) {
        screen.controller->closePanel();
        screen.controller->showPanel(QRect(400, 2, 24, 24));
        ASSERT_TRUE(spinUntil([&] { return screen.controller->window().isExposed(); }));
      }
      screen.shoot(std::string("home-card-") + (reopened ? "reopened" : "shown"));
      auto* area = screen.item("homeScrollArea");
      // Maps an item's own rectangle into the scroll area's coordinates, so 0 is the top of the
      // visible area and area->height() is its bottom.
      const auto span = [&](const char* name) {
        QQuickItem* shown = screen.item(name);
        return shown->mapRectToItem(area, QRectF(0, 0, shown->width(), shown->height()));
      };
      const QRectF line = span("statusLine");
      const QRectF card = span(cardName);
      EXPECT_GE(line.top(), 0) << "the status line is scrolled away";
      EXPECT_GE(card.top(), line.bottom()) << "the card sits under the status line";
      EXPECT_LE(card.bottom(), area->height()) << "the card is cut at the bottom";
    }
  }
}

// The trash button of a Transfer row opens the expire card in the rows' place; the list scrolls
// so that the whole card, Cancel and Expire with it, is in view.
TEST(HomeScreen, TheExpireCardIsScrolledIntoView) {
  // Both the first and the last row, so the card is scrolled into view from either end of the
  // list.
  for (const char* pressed : {"T1", "T3"}) {
    SCOPED_TRACE(pressed);
    auto preview = test::homePreview();
    HomeScreen screen(preview);
    preview.status = SyncStatus::upToDate(screen.clock->wallNow() - 2min);
    preview.recentActivity = someActivity(screen.clock->wallNow());
    screen.model->setPreview(preview);
    screen.listTransfers(someTransfers());
    screen.shoot("home-expire-before");
    auto* area = screen.item("homeScrollArea");
    auto* list = screen.item("homeScrollList");
    const auto inArea = [&](QQuickItem* shown) {
      return shown->mapRectToItem(area, QRectF(0, 0, shown->width(), shown->height()));
    };
    QQuickItem* row = nullptr;
    // Visits the whole subtree and does not stop at a match, so if two rows had the same id, the
    // last one found would be used.
    std::function<void(QQuickItem*)> findRow = [&](QQuickItem* in) {
      if (in->objectName() == QLatin1String("transferRow") &&
          in->property("transferId").toString() == QLatin1String(pressed))
        row = in;
      for (QQuickItem* child : in->childItems()) findRow(child);
    };
    findRow(list);
    ASSERT_NE(row, nullptr);
    // The user scrolls until the row just shows at the bottom edge, and presses its trash button.
    auto* content = list->property("contentItem").value<QQuickItem*>();
    const QRectF rowInContent = row->mapRectToItem(content, QRectF(0, 0, row->width(), row->height()));
    // Scrolls so that the row's bottom sits at the bottom edge of the visible area: a row whose
    // bottom is at y = 500 in the content, in a 160-high area, gives contentY 340.
    list->setProperty("contentY", rowInContent.bottom() - area->height());
    screen.shoot("home-expire-scrolled");
    auto* trash = HomeScreen::findItem(row, QStringLiteral("expireButton"));
    ASSERT_NE(trash, nullptr);
    const QRectF trashInArea = inArea(trash);
    // The trash button must be fully visible before the click, or the click could land outside the
    // list.
    ASSERT_GE(trashInArea.top(), 0);
    ASSERT_LE(trashInArea.bottom(), area->height());
    // The click goes to the button's centre in scene coordinates, which are the window's
    // coordinates.
    clickAt(screen.controller->window(), trash->mapToScene(QPointF(trash->width() / 2, trash->height() / 2)));
    // The click must reach the view model and select the pressed row, not just open some card.
    ASSERT_TRUE(spinUntil([&] { return screen.home()->confirmingExpireRowId() == QLatin1String(pressed); }));
    ASSERT_TRUE(spinUntil([&] { return screen.item("expireCard") && screen.item("expireCard")->height() > 0; }));
    const auto shown = [&](const char* part) {
      return inArea(HomeScreen::findItem(screen.item("expireCard"), QString::fromLatin1(part)));
    };
    // The card takes its size over a frame or two; the list follows it.
    screen.shoot("home-expire-shown");
    // The result is not checked; the loop below reports whichever part stayed out of view.
    spinUntil([&] { return shown("discardCancelButton").bottom() <= area->height(); }, 2000);
    for (const char* part : {"discardCancelButton", "discardConfirmButton", "discardTitle"}) {
      SCOPED_TRACE(part);
      EXPECT_GE(shown(part).top(), 0);
      EXPECT_LE(shown(part).bottom(), area->height()) << "below the fold";
    }
  }
}

TEST(HomeScreen, DataShowsAsTyped) {
  auto preview = test::homePreview();
  HomeScreen screen(preview);
  preview.email = "<b>x</b>";
  preview.recentActivity = {{"<img src=\"image://symbol/xmark/ff0000\">", screen.clock->wallNow(), ActivityDirection::fromWeb}};
  screen.model->setPreview(preview);
  screen.shoot("home-markup");
  // Finds the first descendant with the given text and passes only if it is drawn as plain text; a
  // null item or no match fails.
  const auto shownAsTyped = [](QQuickItem* in, const QString& text) {
    if (!in) return false;
    for (QObject* child : in->findChildren<QObject*>()) {
      if (child->property("text").toString() != text) continue;
      return child->property("textFormat").toInt() == 0 /* Text.PlainText */;
    }
    return false;
  };
  EXPECT_TRUE(shownAsTyped(screen.item("accountPill"), "<b>x</b>"));
  EXPECT_TRUE(shownAsTyped(screen.item("activityRow"),
                           "<img src=\"image://symbol/xmark/ff0000\">"));

  // A tooltip over markup, and one near the top edge of the window stays inside it.
  QQmlComponent component(screen.controller->window().engine());
  // A tooltip hosted 6 px from the top edge, with bold markup in its text, to check both how the
  // text is drawn and that the tip stays inside the window.
  component.setData(R"(
      import QtQuick
      import Orvane.Panel
      Item {
          id: strip
          required property PanelPalette pal
          Rectangle { objectName: "host"; x: 300; y: 6; width: 20; height: 20
              PanelToolTip { objectName: "tip"; pal: strip.pal; text: "<b>Close</b> panel now"; shown: true }
          }
      })",
                    QUrl());
  // The palette goes in as an initial property because the component declares pal as required; the
  // unique_ptr owns the created object.
  std::unique_ptr<QObject> tipItem(component.createWithInitialProperties(
      {{"pal", QVariant::fromValue(&screen.palette)}}));
  ASSERT_NE(tipItem, nullptr) << component.errorString().toStdString();
  auto* item = qobject_cast<QQuickItem*>(tipItem.get());
  // Parented into the panel's root item so that it is drawn in the window and its position can be
  // mapped to the scene.
  item->setParentItem(screen.controller->window().rootObject());
  auto* tip = HomeScreen::findItem(item, QStringLiteral("tip"));
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(shownAsTyped(tip, "<b>Close</b> panel now"));
  ASSERT_TRUE(spinUntil([&] { return tip->isVisible(); }));
  // Only the left, top and right edges are checked, because a tip near the top edge can only spill
  // out on those sides.
  const QRectF inWindow = tip->mapRectToScene(QRectF(0, 0, tip->width(), tip->height()));
  EXPECT_GE(inWindow.left(), 0);
  EXPECT_GE(inWindow.top(), 0);
  EXPECT_LE(inWindow.right(), screen.controller->window().width());
}

}  // namespace
}  // namespace orvane::app::home
