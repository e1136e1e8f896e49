#pragma once

// A Transfer model on the fixture of the model's own tests, with its QML face, for the screens'
// view models.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <string>

#include "app/screens/transfer/TransferFace.h"
#include "app/shell/panel/PanelEngine.h"
#include "app/shell/panel/PanelModel.h"
#include "app/shell/panel/PanelPalette.h"
#include "kit/transfer/TransferTarget.h"
#include "testing/ManualAppClock.h"
#include "tests/app/transfer/TransferModelFixture.h"

namespace orvane::test {

// Plain, so that a table of cases can make one per case.
struct TransferScreensEnv : TransferEnv {
  void saveTargets(std::vector<TransferTarget> targets) {
    TransferTargetStore(defaults::UserDefaults(directory.path() / "group.json")).saveSnapshot(targets);
  }
  // The model and its face; waits for the draft's plan when there is a draft.
  app::transfer_screens::TransferFace* open() {
    model = makeModel();
    face = app::transfer_screens::TransferFace::of(*model);
    if (model->draft()) spinUntil([&] { return model->planForTarget().has_value(); });
    await(model->pendingPasswordRead());
    settle();
    return face;
  }

  std::unique_ptr<app::TransferModel> model;
  app::transfer_screens::TransferFace* face = nullptr;
};

struct TransferScreensFixture : ::testing::Test, TransferScreensEnv {};

// A Transfer screen as the panel shows it: its QML over the palette, a panel model on the
// environment's Transfer model and the Transfer face, 336 wide in a shown window. root() is null,
// with the component's error in error(), when the QML cannot be made.
class ShownTransferScreen {
 public:
  ShownTransferScreen(TransferScreensEnv& f, const QByteArray& screen, const QString& sceneUrl, bool dark = false)
      : panel_(app::panel::PanelModel::PreviewState{}, app::panel::PanelModel::Actions{}, f.model.get(), clock_,
               desktop::BrowserOpener([](const QUrl&) { return true; }), [] { return std::nullopt; }) {
    palette_.setDark(dark);
    app::panel::preparePanelEngine(engine_);
    component_.setData(QByteArray("import QtQuick\nimport Orvane.Panel\n") + screen + " {}", QUrl(sceneUrl));
    window_.setColor(palette_.chromeBackground());
    window_.resize(336, 560);
    object_.reset(component_.createWithInitialProperties({{"pal", QVariant::fromValue(&palette_)},
                                                          {"model", QVariant::fromValue(&panel_)},
                                                          {"transfer", QVariant::fromValue(f.face)}}));
    root_ = qobject_cast<QQuickItem*>(object_.get());
    if (!root_) {
      error_ = component_.errorString().toStdString();
      return;
    }
    root_->setParentItem(window_.contentItem());
    root_->setWidth(336);
    window_.show();
  }

  QQuickWindow& window() { return window_; }
  app::panel::PanelModel& panel() { return panel_; }
  QQuickItem* root() const { return root_; }
  const std::string& error() const { return error_; }
  // Ends the screen (and its view model) before the window.
  void close() {
    object_.reset();
    root_ = nullptr;
  }

 private:
  std::shared_ptr<ManualAppClock> clock_ = std::make_shared<ManualAppClock>();
  app::panel::PanelPalette palette_;
  app::panel::PanelModel panel_;
  QQmlEngine engine_;
  QQmlComponent component_{&engine_};
  QQuickWindow window_;
  std::unique_ptr<QObject> object_;
  QQuickItem* root_ = nullptr;
  std::string error_;
};

}  // namespace orvane::test
