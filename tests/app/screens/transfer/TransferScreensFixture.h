#pragma once

// A Transfer model on the fixture of the model's own tests, with its QML face, for the screens'
// view models.

#include "app/screens/transfer/TransferFace.h"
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

}  // namespace orvane::test
