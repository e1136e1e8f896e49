// Each Transfer screen over a real Transfer model in the states the user meets, drawn offscreen
// in light and dark and saved under the build folder; each image must be drawn, the named items
// must have their sizes and the panel's QML must warn of nothing. Also run in other Qt Quick
// Controls styles (QT_QUICK_CONTROLS_STYLE), whose controls size themselves differently.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include "app/screens/transfer/TransferStagedViewModel.h"
#include "app/shell/panel/PanelEngine.h"
#include "app/shell/panel/PanelModel.h"
#include "app/shell/panel/PanelPalette.h"
#include "kit/transfer/TransferError.h"
#include "testing/QmlWarningCatcher.h"
#include "testing/ScreenshotChecks.h"
#include "tests/app/screens/transfer/TransferScreensFixture.h"
#include "tests/app/shell/panel/PanelTestApp.h"

namespace orvane::test {
namespace {

// Makes the build-time image folder on every call, so a scene can save even into a fresh build
// tree. mkpath also succeeds when the folder already exists.
QString transferShotsDir() {
  const QString dir = QStringLiteral(ORVANE_TRANSFER_SHOTS_DIR);
  QDir().mkpath(dir);
  return dir;
}

// "" in the default style, else "-<style>", so that a run in another style keeps its own images.
QString styleSuffix() {
  // Lower-cased so that "Fusion" and "fusion" share images. For that style, a dark zip-wait shot
  // is saved as "zip-wait-dark-fusion.png".
  const QString style = qEnvironmentVariable("QT_QUICK_CONTROLS_STYLE").toLower();
  return style.isEmpty() ? QString() : "-" + style;
}

// name goes into the trace and the image file name, and screen is the QML type handed to
// ShownTransferScreen. setUp runs before the model opens, so the model starts from what setUp
// stored. act and check may be null and are then skipped.
struct Scene {
  const char* name;
  const char* screen;
  std::function<void(TransferScreensEnv&)> setUp;
  // After the screen shows: what the user did, then the sizes to check.
  std::function<void(TransferScreensEnv&, QQuickItem& root)> act;
  std::function<void(QQuickItem& root)> check;
};

QQuickItem* named(QQuickItem& root, const char* name) {
  return root.findChild<QQuickItem*>(QString::fromLatin1(name));
}

// Fails this item early if it is missing, then requires it to be visible before the size
// comparison.
void expectItemSize(QQuickItem& root, const char* name, double width, double height) {
  auto* item = named(root, name);
  ASSERT_NE(item, nullptr) << name;
  EXPECT_TRUE(item->isVisible()) << name;
  test::expectItemSize(item, width, height, name);
}

void stagedChecks(QQuickItem& root) {
  expectItemSize(root, "createTransferButton", 312, 34);
  auto* list = named(root, "itemList");
  ASSERT_NE(list, nullptr);
  // A range rather than an exact height, since styles size the rows differently.
  EXPECT_GE(list->height(), 125);
  EXPECT_LE(list->height(), 150);
  expectItemSize(root, "expiryButton", 0, 22);
  expectItemSize(root, "passwordSwitch", 34, 20);
}

void doneChecks(QQuickItem& root) {
  expectItemSize(root, "copyButton", 0, 20);
  expectItemSize(root, "openLinkButton", 0, 28);
  expectItemSize(root, "manageButton", 0, 28);
  // The two action buttons share a row at equal widths.
  EXPECT_DOUBLE_EQ(named(root, "openLinkButton")->width(), named(root, "manageButton")->width());
}

// The visible item of that name anywhere under item, list delegates included.
QQuickItem* visibleNamed(QQuickItem* item, const QString& name) {
  // A named item that is hidden is passed over, but its children are still searched, and the first
  // visible match in depth-first order wins.
  if (item->objectName() == name && item->isVisible()) return item;
  for (auto* child : item->childItems())
    if (auto* found = visibleNamed(child, name)) return found;
  return nullptr;
}

// An activity mark fills most of its 16 by 16 square as drawn, whatever the style does to a
// control of that size.
void expectIndicatorDrawn(QQuickItem& root, const char* name) {
  SCOPED_TRACE(name);
  QQuickItem* indicator = visibleNamed(&root, QString::fromLatin1(name));
  ASSERT_NE(indicator, nullptr);
  test::expectItemSize(indicator, 16, 16, name);
  // The whole window is grabbed and only the indicator's scene rectangle is measured.
  // toAlignedRect rounds that rectangle outward to whole pixels.
  const QImage image = root.window()->grabWindow();
  const QRect area = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height())).toAlignedRect();
  const QSize painted = paintedExtent(image, area);
  // 12 of the 16 pixels each way counts as filling most of the square.
  EXPECT_GE(painted.width(), 12);
  EXPECT_GE(painted.height(), 12);
}

std::vector<TransferDraftItem> someItems(int count) {
  std::vector<TransferDraftItem> items;
  const char* names[] = {"report.pdf", "holiday.jpg", "a.tar.gz", "README", "notes.txt"};
  for (int i = 0; i < count; ++i) {
    // Names repeat every five items, and from the sixth on the index is appended to keep them
    // apart. Sizes grow by 1'234'567 bytes per item, so the third item is 3'703'701 bytes.
    auto item = TransferEnv::local(std::string(names[i % 5]) + (i >= 5 ? std::to_string(i) : ""), 1'234'567.0 * (i + 1));
    items.push_back(item);
  }
  return items;
}

TEST(TransferScreenshots, EveryStateInBothAppearances) {
  // The GUI application, before the model's fixture would make a plain one.
  panelTestApp<QApplication>();
  // Only warnings from the panel module's QML are caught.
  QmlWarningCatcher warnings(QStringLiteral("qrc:/qt/qml/Orvane/Panel/"));
  const std::vector<Scene> scenes = {
      {"empty", "TransferStagedView", [](auto&) {}, nullptr,
       [](QQuickItem& root) { expectItemSize(root, "emptyDropZone", 316, 0); }},
      {"staged-hints-targets", "TransferStagedView",
       [](auto& f) {
         f.saveTargets({{"q1", "acme", "Acme"}, {"q2", "bolt", "Bolt"}});
         f.service->setPlan("q1", PlanDTO{false, false});
         f.stageDraft("D1", someItems(2));
       },
       nullptr, stagedChecks},
      {"large-transfer-dialog", "TransferStagedView", [](auto& f) { f.stageDraft("D1", someItems(1001)); },
       [](auto& f, QQuickItem&) {
         (void)f.model->send();
         // With 1001 items, send stops for confirmation instead of uploading, and the check then
         // waits for the dialog to open.
         ASSERT_TRUE(f.model->needsConfirmation());
       },
       [](QQuickItem& root) {
         auto* dialog = root.findChild<QObject*>("largeTransferDialog");
         ASSERT_NE(dialog, nullptr);
         EXPECT_TRUE(spinUntil([&] { return dialog->property("opened").toBool(); }));
       }},
      {"discard-card", "TransferStagedView", [](auto& f) { f.stageDraft("D1", someItems(2)); },
       [](auto&, QQuickItem& root) {
         auto* vm = root.findChild<app::transfer_screens::TransferStagedViewModel*>();
         ASSERT_NE(vm, nullptr);
         vm->back();
         EXPECT_TRUE(vm->confirmingDiscard());
       },
       [](QQuickItem& root) { EXPECT_FALSE(named(root, "itemList")->isVisible()); }},
      {"offline-queued", "TransferStagedView",
       [](auto& f) { f.stageDraft("D1", someItems(2), DraftState::queuedOffline); }, nullptr,
       [](QQuickItem& root) { expectItemSize(root, "offlineNote", 312, 34); }},
      {"uploading-mid-progress", "TransferUploadingView",
       [](auto& f) {
         f.stageDraft("D1", someItems(3));
         // The held upload keeps the screen mid-progress until the release after the image is
         // saved.
         f.service->hold(Op::uploadLocalFile);
       },
       [](auto& f, QQuickItem&) {
         (void)f.model->send();
         ASSERT_TRUE(spinUntil([&] { return f.model->uploadedFraction() > 0; }));
       },
       [](QQuickItem& root) {
         EXPECT_TRUE(named(root, "uploadList")->isVisible());
         expectIndicatorDrawn(root, "currentItemIndicator");
       }},
      {"zip-wait", "TransferUploadingView",
       [](auto& f) {
         f.stageDraft("D1", someItems(2));
         // The held zip wait keeps the screen on its preparing state with no upload list.
         f.service->hold(Op::waitForZip);
       },
       [](auto& f, QQuickItem&) {
         (void)f.model->send();
         ASSERT_TRUE(spinUntil([&] { return f.service->waiting(Op::waitForZip) == 1; }));
       },
       [](QQuickItem& root) {
         EXPECT_FALSE(named(root, "uploadList")->isVisible());
         expectIndicatorDrawn(root, "preparingIndicator");
       }},
      {"link-ready", "TransferDoneView", [](auto& f) { f.stageDraft("D1", someItems(2)); },
       [](auto& f, QQuickItem&) { TransferEnv::await(f.model->send()); }, doneChecks},
      {"link-with-warning", "TransferDoneView",
       [](auto& f) {
         f.service->setPlan("q1", PlanDTO{false, true});
         f.stageDraft("D1", someItems(2));
       },
       [](auto& f, QQuickItem&) {
         // The password is set on a plan whose first field is false, which is the case the done
         // screen must warn about.
         f.model->updateOptions("secret", std::nullopt);
         TransferEnv::await(f.model->send());
         ASSERT_TRUE(f.model->unprotectedLinkWarning());
       },
       doneChecks},
      {"failed", "TransferErrorView",
       [](auto& f) {
         f.stageDraft("D1", someItems(2));
         // The first step of send fails, which leaves the draft failed and on the error screen.
         f.service->failNext(Op::generateId, TransferError(TransferError::Kind::sourcesUnavailable));
       },
       [](auto& f, QQuickItem&) { TransferEnv::await(f.model->send()); },
       [](QQuickItem& root) {
         auto* message = named(root, "errorMessage");
         ASSERT_NE(message, nullptr);
         EXPECT_LE(message->width(), 250);
       }},
  };
  // Every scene is drawn in light first and then in dark, each time on a fresh environment.
  for (const bool dark : {false, true}) {
    for (const auto& scene : scenes) {
      SCOPED_TRACE(std::string(scene.name) + (dark ? " dark" : " light"));
      TransferScreensEnv f;
      scene.setUp(f);
      f.open();
      ShownTransferScreen shown(f, scene.screen, QStringLiteral("qrc:/tests/TransferScene.qml"), dark);
      QQuickItem* root = shown.root();
      ASSERT_NE(root, nullptr) << shown.error();
      QQuickWindow& window = shown.window();
      ASSERT_TRUE(spinUntil([&] { return window.isExposed(); }));
      if (scene.act) scene.act(f, *root);
      TransferEnv::settle();
      // Grows the window to the screen's own height, never under 240, so the grab holds the whole
      // screen.
      window.resize(336, static_cast<int>(std::max(root->implicitHeight(), 240.0)));
      root->setHeight(root->implicitHeight());
      TransferEnv::settle();
      if (scene.check) scene.check(*root);
      const QImage image = window.grabWindow();
      image.save(transferShotsDir() + "/" + scene.name + (dark ? "-dark" : "-light") + styleSuffix() + ".png");
      EXPECT_TRUE(looksDrawn(image));
      // Both operations are released for every scene, whichever one it held, before its screen
      // closes.
      f.service->release(Op::uploadLocalFile);
      f.service->release(Op::waitForZip);
      shown.close();
      TransferEnv::settle();
      // Warnings are compared after each scene, so a failure carries that scene's trace.
      EXPECT_EQ(warnings.take().join('\n').toStdString(), "");
    }
  }
}

}  // namespace
}  // namespace orvane::test
