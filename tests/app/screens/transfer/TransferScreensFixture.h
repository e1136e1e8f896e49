#pragma once

// A Transfer model on the fixture of the model's own tests, with its QML face, for the screens'
// view models.

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <string>

#include "app/screens/transfer/TransferFace.h"
#include "app/shell/panel/PanelModel.h"
#include "app/shell/panel/PanelPalette.h"
#include "kit/transfer/TransferTarget.h"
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

// The component's screen as the panel shows it: 336 wide in the window, over the palette, the
// panel's model and the Transfer face. Null, with the component's error in error, when it cannot
// be made.
inline std::unique_ptr<QObject> showTransferScreen(QQmlComponent& component, QQuickWindow& window,
                                                   app::panel::PanelPalette& palette, app::panel::PanelModel& panel,
                                                   app::transfer_screens::TransferFace* face, std::string& error) {
  std::unique_ptr<QObject> object(component.createWithInitialProperties(
      {{"pal", QVariant::fromValue(&palette)},
       {"model", QVariant::fromValue(&panel)},
       {"transfer", QVariant::fromValue(face)}}));
  auto* root = qobject_cast<QQuickItem*>(object.get());
  if (!root) {
    error = component.errorString().toStdString();
    return nullptr;
  }
  root->setParentItem(window.contentItem());
  root->setWidth(336);
  window.show();
  return object;
}

}  // namespace orvane::test
