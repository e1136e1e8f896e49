/*
 * Tests shared panel QML components. One test loads a strip of them into a view in both
 * appearances, saves screenshots and checks sizes, wrapping, row sharing and a colour; the other
 * loads a discard card through ComponentHost and sends it clicks and keys, checking which handlers
 * run. The strip test asks panelTestApp for a QApplication rather than the default
 * QGuiApplication.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickView>
#include <QTest>

#include "testing/ScreenshotChecks.h"
#include "tests/app/shell/panel/ComponentHost.h"

namespace orvane::app::panel {
namespace {

using test::spinUntil;

// The directory comes from a build-time definition; mkpath also succeeds when it already exists.
QString componentShotsDir() {
  const QString dir = QStringLiteral(ORVANE_PANEL_SHOTS_DIR);
  QDir().mkpath(dir);
  return dir;
}

TEST(SharedComponents, StripInBothAppearances) {
  // The header's rule is a QApplication where widgets come too, so this test requests that type.
  test::panelTestApp<QApplication>();
  PanelPalette palette;
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    palette.setDark(dark);
    QQuickView view;
    preparePanelEngine(*view.engine());
    // Only the palette is passed here; the strip is loaded without a model.
    view.setInitialProperties({{"pal", QVariant::fromValue(&palette)}});
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setSource(QUrl::fromLocalFile(QStringLiteral(ORVANE_PANEL_TEST_QML_DIR "/SharedComponentStrip.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.isExposed(); }));
    const QImage image = view.grabWindow();
    image.save(componentShotsDir() + (dark ? "/shared-components-dark.png" : "/shared-components-light.png"));
    EXPECT_TRUE(test::looksDrawn(image));
    auto* root = view.rootObject();
    const auto find = [&](const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); };
    for (const char* name : {"switchOn", "switchOff"}) {
      EXPECT_EQ(find(name)->width(), 34) << name;
      EXPECT_EQ(find(name)->height(), 20) << name;
    }
    for (const char* name : {"checkboxOn", "checkboxOff"}) {
      EXPECT_EQ(find(name)->width(), 15) << name;
      EXPECT_EQ(find(name)->height(), 15) << name;
    }
    EXPECT_EQ(find("discardCancelButton")->height(), 26);
    EXPECT_EQ(find("discardConfirmButton")->height(), 26);
    // The two discard buttons split their row equally, so their widths must match.
    EXPECT_EQ(find("discardCancelButton")->width(), find("discardConfirmButton")->width()) << "the row shared equally";
    EXPECT_EQ(find("dropZone")->width(), 316);
    // lineCount of 2 shows that the strip's long title wraps at the card's width.
    EXPECT_EQ(find("discardTitle")->property("lineCount").toInt(), 2) << "a long title wraps";
    // The expected colour is identical in both loop passes, so the confirm button does not follow
    // the palette.
    EXPECT_EQ(find("discardConfirmButton")->property("color").value<QColor>(), QColor::fromRgbF(1, 69 / 255.0, 58 / 255.0, 0.85))
        << "the same red in both appearances";
  }
}

// Service and user text shows as typed: no markup, no image loaded.
TEST(SharedComponents, DiscardCardShowsTextAsTypedAndOnlyReportsPresses) {
  test::ComponentHost host;
  // The title and message carry markup and an image tag, so the PlainText checks below mean
  // something; cancels and confirms count the card's signals.
  auto* card = host.load(
      "TransferDiscardConfirmCard {\n width: 336\n property int cancels: 0\n property int confirms: 0\n"
      " title: \"Stop syncing <b>x</b>?\"\n message: \"Cached files for <img src=\\\"y.png\\\"> will be freed.\"\n"
      " confirmTitle: \"Remove\"\n onCancelled: cancels++\n onConfirmed: confirms++\n}\n");
  // The test stops here if the QML text fails to load.
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(host.item("discardTitle")->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_EQ(host.item("discardMessage")->property("textFormat").toInt(), Qt::PlainText);
  const auto press = [&](const char* name) {
    auto* button = host.item(name);
    // Clicks at the button's horizontal centre and 13 down, half of its 26 height, mapped into
    // scene coordinates for the host window.
    QTest::mouseClick(host.window.get(), Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, 13)).toPoint());
  };
  press("discardCancelButton");
  EXPECT_EQ(card->property("cancels").toInt(), 1);
  EXPECT_EQ(card->property("confirms").toInt(), 0);
  press("discardConfirmButton");
  EXPECT_EQ(card->property("confirms").toInt(), 1);
  // Both presses only raised signals; the card stays visible.
  EXPECT_TRUE(card->isVisible()) << "the card does not hide itself";
  // Focus goes to the card so the key clicks reach it; the counts stay at 1 because no key is
  // bound.
  card->forceActiveFocus();
  QTest::keyClick(host.window.get(), Qt::Key_Return);
  QTest::keyClick(host.window.get(), Qt::Key_Escape);
  EXPECT_EQ(card->property("cancels").toInt(), 1) << "no key is bound";
  EXPECT_EQ(card->property("confirms").toInt(), 1);
}

}  // namespace
}  // namespace orvane::app::panel
