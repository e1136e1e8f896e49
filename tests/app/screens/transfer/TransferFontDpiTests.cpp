// The Transfer screens on a screen whose logical dpi is not 96: a 120 dpi screen whose scale
// factor Qt rounds down to 1 keeps the fraction as font dpi. Every text of the screens and of the
// panel components they use must still have a size the design gives, in logical pixels.
// Its own program: the application is made here, on that screen, before anything else.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTemporaryDir>
#include <cmath>

#include "app/screens/transfer/TransferStagedViewModel.h"
#include "app/shell/panel/PanelEngine.h"
#include "app/shell/panel/PanelModel.h"
#include "app/shell/panel/PanelPalette.h"
#include "kit/transfer/TransferError.h"
#include "tests/app/screens/transfer/TransferScreensFixture.h"

namespace orvane::test {
namespace {

constexpr double screenDpi = 120;

QApplication& applicationAt120Dpi() {
  static QApplication* app = [] {
    static QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1600, "height": 1200,
                   "logicalDpi": 120, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    static int argc = 1;
    static char arg0[] = "orvane-transfer-dpi-tests";
    static char* argv[] = {arg0, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The sizes the design gives the Transfer screens' texts and their components'.
bool isDesignSize(double pixels) {
  for (const double size : {8.0, 10.0, 10.5, 11.0, 11.5, 12.0, 12.5, 13.0, 13.5})
    if (std::abs(pixels - size) < 0.01) return true;
  return false;
}

struct Scene {
  const char* screen;
  std::function<void(TransferScreensEnv&)> setUp;
  std::function<void(TransferScreensEnv&, QQuickItem& root)> act;
};

TEST(TransferScreensAtAnotherDpi, EveryTextHasItsDesignSize) {
  applicationAt120Dpi();
  ASSERT_EQ(std::round(QGuiApplication::primaryScreen()->logicalDotsPerInchY()), screenDpi);
  const std::vector<TransferDraftItem> items = {TransferEnv::local("report.pdf", 1.5e6),
                                                TransferEnv::local("holiday.jpg", 2.5e6)};
  const std::vector<Scene> scenes = {
      {"TransferStagedView", [](auto&) {}, nullptr},
      {"TransferStagedView",
       [&](auto& f) {
         f.saveTargets({{"q1", "acme", "Acme"}, {"q2", "bolt", "Bolt"}});
         f.service->setPlan("q1", PlanDTO{false, false});
         f.stageDraft("D1", items);
       },
       nullptr},
      {"TransferStagedView", [&](auto& f) { f.stageDraft("D1", items); },
       [](auto&, QQuickItem& root) {
         auto* vm = root.findChild<app::transfer_screens::TransferStagedViewModel*>();
         ASSERT_NE(vm, nullptr);
         vm->back();  // the discard card
         EXPECT_TRUE(vm->confirmingDiscard());
       }},
      {"TransferUploadingView",
       [&](auto& f) {
         f.stageDraft("D1", items);
         f.service->hold(Op::uploadLocalFile);
       },
       [](auto& f, QQuickItem&) {
         (void)f.model->send();
         ASSERT_TRUE(spinUntil([&] { return f.model->uploadedFraction() > 0; }));
       }},
      {"TransferDoneView", [&](auto& f) { f.stageDraft("D1", items); },
       [](auto& f, QQuickItem&) { TransferEnv::await(f.model->send()); }},
      {"TransferErrorView",
       [&](auto& f) {
         f.stageDraft("D1", items);
         f.service->failNext(Op::generateId, TransferError(TransferError::Kind::sourcesUnavailable));
       },
       [](auto& f, QQuickItem&) { TransferEnv::await(f.model->send()); }},
  };
  for (const auto& scene : scenes) {
    SCOPED_TRACE(scene.screen);
    TransferScreensEnv f;
    scene.setUp(f);
    f.open();
    ShownTransferScreen shown(f, scene.screen, QStringLiteral("qrc:/tests/TransferDpiScene.qml"));
    QQuickItem* root = shown.root();
    ASSERT_NE(root, nullptr) << shown.error();
    ASSERT_TRUE(spinUntil([&] { return shown.window().isExposed(); }));
    if (scene.act) scene.act(f, *root);
    TransferEnv::settle();

    int checked = 0;
    for (auto* item : root->findChildren<QQuickItem*>()) {
      // Ours: texts made by the panel module's files, not the controls' own.
      const auto* context = qmlContext(item);
      if (!item->inherits("QQuickText") || !item->isVisible() || context == nullptr ||
          !context->baseUrl().toString().startsWith("qrc:/qt/qml/Orvane/Panel/"))
        continue;
      const auto font = item->property("font").value<QFont>();
      const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * screenDpi / 72;
      const std::string text = item->property("text").toString().toStdString();
      EXPECT_TRUE(isDesignSize(pixels)) << text << ": " << pixels << " pixels";
      // Qt's own resolution of the font to pixels agrees (whole pixels).
      EXPECT_LE(std::abs(QFontInfo(font).pixelSize() - pixels), 0.501) << text;
      ++checked;
    }
    EXPECT_GT(checked, 2);
    f.service->release(Op::uploadLocalFile);
    shown.close();
    TransferEnv::settle();
  }
}

}  // namespace
}  // namespace orvane::test
