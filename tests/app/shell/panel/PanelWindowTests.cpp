/*
 * Tests the panel window and its QML screens by building a preview model and a controller in a
 * PanelWorld, showing the panel under a tray-icon rectangle, and then reading item sizes, window
 * flags, grabbed images and signals. Each test drives the model (setPreview, setScreen) or the
 * palette (setDark, setReduceTransparency) and then spins the event loop with spinUntil until the
 * scene has caught up, because new sizes and colours reach the QML items through queued events.
 * Screenshots of each screen are saved to the shots directory in both appearances.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <memory>

#include "app/shell/panel/PanelController.h"
#include "app/shell/panel/PanelEngine.h"
#include "app/shell/panel/PanelModel.h"
#include "app/shell/panel/PanelPalette.h"
#include "app/shell/panel/PanelWindow.h"
#include "testing/ManualAppClock.h"
#include "testing/ScreenshotChecks.h"
#include "tests/app/shell/panel/PanelTestApp.h"

namespace orvane::app::panel {
namespace {

using test::panelTestApp;
using test::spinUntil;

// Starts from a preview that passes the sign-in gate and allows pausing. Tests override single
// fields of it, so every other field keeps its default.
PanelModel::PreviewState signedInPreview() {
  PanelModel::PreviewState preview;
  preview.signedIn = true;
  preview.canTogglePause = true;
  return preview;
}

// A panel over a preview model, shown under a tray icon on a top bar.
struct PanelWorld {
  // Builds in order: the application first, since the controller owns a window, then the model
  // over the clock and an opener that records each URL instead of opening it, then the controller
  // over that model and the palette. The last model argument is a callable that always returns no
  // value.
  explicit PanelWorld(PanelModel::PreviewState preview = {}) {
    panelTestApp();
    model = std::make_unique<PanelModel>(preview, PanelModel::Actions{}, nullptr, clock,
                                         desktop::BrowserOpener([this](const QUrl& url) {
                                           opened.push_back(url);
                                           return true;
                                         }),
                                         [] { return std::nullopt; });
    // The controller takes the model and palette by reference, so both must outlive it; the member
    // order below guarantees that.
    controller = std::make_unique<PanelController>(*model, palette);
  }

  void show() {
    // Anchors the panel to a 24x24 icon rectangle at (400, 2). The frame test derives the panel's
    // top from it: 2 + 24 + 4 = 30.
    controller->showPanel(QRect(400, 2, 24, 24));
    EXPECT_TRUE(spinUntil([&] { return controller->window().isExposed(); }));
  }

  QQuickItem* item(const char* name) const {
    QQuickItem* root = controller->window().rootObject();
    // The root is checked first because findChild searches only descendants, never the object
    // itself. Returns null when no item has the name.
    if (root->objectName() == QLatin1String(name)) return root;
    return root->findChild<QQuickItem*>(QString::fromLatin1(name));
  }

  // Declared before model and controller, so these are built before the constructor body and
  // destroyed after both unique_ptrs, which members destroy in reverse order.
  std::shared_ptr<test::ManualAppClock> clock = std::make_shared<test::ManualAppClock>();
  std::vector<QUrl> opened;
  PanelPalette palette;
  std::unique_ptr<PanelModel> model;
  std::unique_ptr<PanelController> controller;
};

QString shotsDir() {
  // The directory comes from a build-time definition; mkpath runs on every call and also succeeds
  // when the directory already exists.
  const QString dir = QStringLiteral(ORVANE_PANEL_SHOTS_DIR);
  QDir().mkpath(dir);
  return dir;
}

// One panel is shown once and reused: each case changes the preview and screen in place rather
// than rebuilding the world, and the whole table runs in light and then in dark.
TEST(PanelScreenshots, EveryScreenInBothAppearances) {
  struct Case {
    const char* name;
    bool signedIn;
    bool needsTerms;
    PanelScreen screen;
    // The preview's draftState; the four transfer cases share one screen and differ only in this
    // value.
    std::optional<std::string> draft;
    // Whether this screen has a footer whose 336x40 size is checked.
    bool footer;
  };
  const Case cases[] = {
      {"SignInView", false, false, PanelScreen::home, std::nullopt, false},
      {"TermsGateView", true, true, PanelScreen::home, std::nullopt, false},
      {"HomeView", true, false, PanelScreen::home, std::nullopt, true},
      {"DiagnosticsView", true, false, PanelScreen::diagnostics, std::nullopt, true},
      {"PreferencesView", true, false, PanelScreen::preferences, std::nullopt, false},
      {"TransferStagedView", true, false, PanelScreen::transferStaged, "staged", true},
      {"TransferUploadingView", true, false, PanelScreen::transferStaged, "uploading", true},
      {"TransferDoneView", true, false, PanelScreen::transferStaged, "done", true},
      {"TransferErrorView", true, false, PanelScreen::transferStaged, "failed", true},
  };
  PanelWorld world;
  world.show();
  for (const bool dark : {false, true}) {
    // The palette switches before the cases, so every screenshot in this pass is taken in that
    // appearance.
    world.palette.setDark(dark);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
      // Each case resets to the signed-in preview and overrides sign-in, terms and draft, so no
      // state carries over from the previous case.
      auto preview = signedInPreview();
      preview.signedIn = c.signedIn;
      preview.needsTermsAcceptance = c.needsTerms;
      preview.draftState = c.draft;
      world.model->setPreview(preview);
      world.model->setScreen(c.screen);
      // The named item confirms that this combination of state and screen chose the expected view
      // before anything is measured.
      ASSERT_NE(world.item(c.name), nullptr) << "the screen shown";
      // The window's new size reaches the scene with its resize event.
      ASSERT_TRUE(spinUntil([&] { return world.item("panel")->height() == world.controller->frame().height(); }));
      // Grabbed only after the height has settled, so the image height can be compared with the
      // frame's.
      const QImage image = world.controller->window().grabWindow();
      image.save(shotsDir() + "/" + c.name + (dark ? "-dark" : "-light") + ".png");
      EXPECT_TRUE(test::looksDrawn(image));
      EXPECT_EQ(image.height(), world.controller->frame().height());
      test::expectItemSize(world.item("panel"), 336, 0, "panel");
      test::expectItemSize(world.item("closeButton"), 20, 20, "close button");
      EXPECT_EQ(world.controller->frame().width(), 336);
      // The frame follows the content's implicit height but never grows past 560.
      EXPECT_LE(world.controller->frame().height(), 560);
      EXPECT_DOUBLE_EQ(world.controller->frame().height(), world.item("panelContent")->implicitHeight());
      if (c.footer) test::expectItemSize(world.item("footer"), 336, 40, "footer");
      if (std::string(c.name) == "SignInView") test::expectItemSize(world.item("signInButton"), 292, 30, "sign-in button");
      if (std::string(c.name) == "TermsGateView") test::expectItemSize(world.item("acceptTermsButton"), 292, 30, "accept button");
    }
  }
}

// Loads a test QML strip of panel components into a separate view, passing the palette and the
// model, once in each appearance.
TEST(PanelScreenshots, ComponentStripAndSignOutCard) {
  PanelWorld world(signedInPreview());
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    world.palette.setDark(dark);
    QQuickView view;
    preparePanelEngine(*view.engine());
    // Initial properties must be set before setSource for the root object to receive them at
    // creation.
    view.setInitialProperties({{"pal", QVariant::fromValue(&world.palette)},
                               {"model", QVariant::fromValue(world.model.get())}});
    // The view takes the root object's size, so the grab covers exactly the strip.
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setSource(QUrl::fromLocalFile(QStringLiteral(ORVANE_PANEL_TEST_QML_DIR "/ComponentStrip.qml")));
    // Prints the first QML error on failure; value(0) yields an empty error when the list is
    // empty.
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.isExposed(); }));
    const QImage image = view.grabWindow();
    image.save(shotsDir() + (dark ? "/components-dark.png" : "/components-light.png"));
    EXPECT_TRUE(test::looksDrawn(image));
    auto* root = view.rootObject();
    const auto find = [&](const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); };
    test::expectItemSize(find("primaryButton"), 0, 28, "primary button");
    test::expectItemSize(find("secondaryButton"), 0, 22, "secondary button");
    test::expectItemSize(find("footer"), 336, 40, "footer");
    test::expectItemSize(find("signOutButton"), 0, 26, "sign-out button");
    // The fill width is waited for, since it can settle after the first frame; half means half of
    // the bar's own width.
    ASSERT_TRUE(spinUntil([&] { return find("progressHalf")->findChild<QQuickItem*>("progressFill")->width() ==
                                       find("progressHalf")->width() / 2; }));
    EXPECT_EQ(find("progressNaN")->findChild<QQuickItem*>("progressFill")->width(), 0) << "NaN draws an empty bar";
  }
}

// Switches the appearance while the panel is open and checks that the background's colour follows
// each token at once, without reopening.
TEST(PanelAppearance, SwitchWhileOpenRedrawsInTheNewTokens) {
  PanelWorld world(signedInPreview());
  world.show();
  auto* background = world.item("panelBackground");
  ASSERT_NE(background, nullptr);
  const auto colour = [&] { return background->property("color").value<QColor>(); };
  EXPECT_EQ(colour(), PanelPalette::resolve(PanelPalette::Token::panelBackground, false));
  const QImage light = world.controller->window().grabWindow();
  world.palette.setDark(true);
  EXPECT_EQ(colour(), PanelPalette::resolve(PanelPalette::Token::panelBackground, true));
  // The grab must differ from the light one, which shows the scene redrew and not only that the
  // property changed.
  EXPECT_NE(world.controller->window().grabWindow(), light);
  // With reduced transparency the background takes the surface token instead of the background
  // token, still in dark.
  world.palette.setReduceTransparency(true);
  EXPECT_EQ(colour(), PanelPalette::resolve(PanelPalette::Token::panelSurface, true));
}

// Checks the window a new controller makes before any show: frameless, on top, a Tool window,
// transparent, and not visible.
TEST(PanelWindow, FrameToolWindowOnTopTransparent) {
  PanelWorld world;
  const auto flags = world.controller->window().flags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  // WindowType_Mask keeps only the window-type bits, so Tool is compared without the hint flags.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_EQ(world.controller->window().color(), QColor(Qt::transparent));
  EXPECT_FALSE(world.controller->isVisible());
}

// Feeds content heights straight to the controller: 700 is capped at 560, 0 does not shrink the
// frame, and 300 sets it while the left edge, top and width stay put.
TEST(PanelWindow, HeightFollowsContentUpTo560AndKeepsTheTop) {
  PanelWorld world(signedInPreview());
  world.show();
  const double top = world.controller->frame().top();
  // 2 + 24 + 4 = 30: the anchor's top plus its height plus a 4 gap.
  EXPECT_EQ(top, 2 + 24 + 4) << "4 below the anchor";
  world.controller->panelContentHeightChanged(700);
  EXPECT_EQ(world.controller->frame().height(), 560);
  world.controller->panelContentHeightChanged(0);
  EXPECT_EQ(world.controller->frame().height(), 560);
  world.controller->panelContentHeightChanged(300);
  EXPECT_EQ(world.controller->frame(), QRectF(world.controller->frame().left(), top, 336, 300));
}

// On each session change the window must first jump to the full 560 and only then shrink to the
// new content's implicit height.
TEST(PanelWindow, SessionChangeGivesFullHeightBeforeTheNewContentSizesIt) {
  PanelWorld world(signedInPreview());
  world.show();
  // The starting height must be below 560, or the first recorded height could not show the jump.
  ASSERT_LT(world.controller->frame().height(), 560);
  std::vector<int> heights;
  // Records every height the window takes, so the order of resizes can be checked and not only the
  // final value.
  QObject::connect(&world.controller->window(), &QWindow::heightChanged, [&](int h) { heights.push_back(h); });
  for (const bool signedIn : {false, true}) {
    SCOPED_TRACE(signedIn ? "sign-in" : "sign-out");
    heights.clear();
    auto preview = signedInPreview();
    preview.signedIn = signedIn;
    world.model->setPreview(preview);
    // The predicate never holds, so this spins the loop for the whole timeout to let both resizes
    // land.
    spinUntil([] { return false; }, 50);
    ASSERT_FALSE(heights.empty());
    EXPECT_EQ(heights.front(), 560);
    EXPECT_DOUBLE_EQ(world.controller->frame().height(), world.item("panelContent")->implicitHeight());
  }
}

// Only Escape closes, and only while the panel is visible: Escape on the hidden panel emits no
// second panelClosed.
TEST(PanelWindow, EscapeClosesOnlyAnOpenPanel) {
  PanelWorld world(signedInPreview());
  world.show();
  QSignalSpy closed(world.controller.get(), &PanelController::panelClosed);
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  // sendEvent delivers synchronously, so visibility can be read right after it returns.
  QCoreApplication::sendEvent(&world.controller->window(), &other);
  EXPECT_TRUE(world.controller->isVisible());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&world.controller->window(), &escape);
  EXPECT_FALSE(world.controller->isVisible());
  EXPECT_EQ(closed.count(), 1);
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&world.controller->window(), &again);
  EXPECT_EQ(closed.count(), 1);
}

}  // namespace
}  // namespace orvane::app::panel
