/*
 * Wires each preferences service to a lambda that records into this world, and builds the panel
 * model lazily on the first model() or open() call. withTargets must run before that first call,
 * because the panel model takes the Transfer model's raw pointer when it is built. Asynchronous
 * services hand out QPromise futures that the test later finishes with answerPermission or
 * answerSize, keyed by quivel id and request order.
 */
#pragma once

// A preferences view model over a preview panel model, with recording desktop services: a fake
// login item, a scratch standard-defaults file, a held notification permission, a recording
// program starter and sizes the test answers. `transfers` gives the model Transfer targets.

#include <QPromise>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/preferences/PreferencesServices.h"
#include "app/screens/preferences/PreferencesViewModel.h"
#include "app/shell/panel/PanelModel.h"
#include "testing/ManualAppClock.h"
#include "tests/app/shell/panel/PanelTestApp.h"
#include "app/transfer/TransferModel.h"
#include "kit/transfer/TransferTarget.h"
#include <QTemporaryDir>

namespace orvane::test {

// Records each call by name. When failure is set it throws before touching current, so a failed
// call leaves the reported status as it was. Register moves the status to afterRegister and
// unregister moves it to notRegistered.
struct FakeLoginItem final : desktop::LoginItem {
  void registerItem() override {
    calls.push_back("register");
    if (failure) throw desktop::LoginItemError(desktop::LoginItemError::Kind::writeFailed, *failure);
    current = afterRegister;
  }
  void unregisterItem() override {
    calls.push_back("unregister");
    if (failure) throw desktop::LoginItemError(desktop::LoginItemError::Kind::writeFailed, *failure);
    current = desktop::LoginItemStatus::notRegistered;
  }
  desktop::LoginItemStatus status() const override { return current; }

  desktop::LoginItemStatus current = desktop::LoginItemStatus::notRegistered;
  // Set to requiresApproval to model a registration still waiting for the user.
  desktop::LoginItemStatus afterRegister = desktop::LoginItemStatus::enabled;
  std::optional<std::string> failure;
  std::vector<std::string> calls;
};

struct PreferencesWorld {
  // Each lambda captures this, so the services refer to this world, which must stay where it was
  // built while they are in use.
  explicit PreferencesWorld(std::vector<app::panel::PanelModel::QuivelRow> quivels = {}) {
    panelTestApp();
    preview.signedIn = true;
    preview.quivelRows = std::move(quivels);
    // The services share the fake. A test may null services->loginItem to model a platform without
    // one.
    services->loginItem = loginItem;
    services->openLoginItemSettings = [this] { ++loginPanesOpened; };
    services->standardDefaults = defaults::UserDefaults(folder() / "standard.json");
    services->reapplyAppearance = [this] {
      // Records the value stored at the moment of re-applying, or "(none)" when the key is absent.
      reapplied.push_back(services->standardDefaults->string(app::appearancePreferenceKey).value.value_or("(none)"));
    };
    // Each request replaces permission with a new started promise. answerPermission therefore
    // answers the latest request and needs one to have been made.
    services->notificationAuthorization = [this] {
      permission = std::make_shared<QPromise<app::panel::NotificationAuthorization>>();
      permission->start();
      return permission->future();
    };
    // A GNOME desktop with a working starter, so settings are offered unless a test changes
    // either.
    services->currentDesktops = "ubuntu:GNOME";
    services->startProgram = [this](const std::string& program, const std::vector<std::string>& arguments) {
      std::string line = program;
      for (const auto& argument : arguments) line += " " + argument;
      started.push_back(line);
      // Reports every launch as started.
      return true;
    };
    services->version = "1.4.0 (88)";
    // Each request appends a started promise under its quivel id. Its position is the request
    // number that answerSize uses; for example, a second request for "q2" is index 1.
    services->sizeLabel = [this](const std::string& id) {
      auto& promise = sizes[id].emplace_back(std::make_shared<QPromise<std::optional<std::string>>>());
      promise->start();
      return promise->future();
    };
  }

  // Transfer targets: the first n of Acme, Bolt, Cove, all synced.
  void withTargets(int n) {
    const std::vector<TransferTarget> all{{"q1", "acme", "Acme"}, {"q2", "bolt", "Bolt"}, {"q3", "cove", "Cove"}};
    TransferTargetStore(defaults::UserDefaults(folder() / "group.json"))
        .saveSnapshot(std::vector<TransferTarget>(all.begin(), all.begin() + n));
    // Every saved target is reported as synced.
    for (int i = 0; i < n; ++i) synced.push_back(all[static_cast<std::size_t>(i)].id);
    transfers = std::make_unique<app::TransferModel>(
        []() -> std::shared_ptr<const TransferServicing> { return nullptr; },
        []() -> std::shared_ptr<const SyncDatabase> { return nullptr; }, [this] { return synced; },
        [] { return *url::URL::parse("https://orvane.example"); }, [] { return false; },
        []() -> std::shared_ptr<app::TransferNotifying> { return nullptr; },
        TransferTargetStore(defaults::UserDefaults(folder() / "group.json")), clock, [](const std::string&) {},
        [](const std::filesystem::path&, auto completion) { completion(std::nullopt, std::nullopt); });
    // Loads the snapshot just saved.
    transfers->reloadTargets();
  }

  app::panel::PanelModel& model() {
    // Built once, keeping transfers.get() as it is at that moment, so withTargets must already
    // have run.
    if (!panelModel) {
      panelModel = std::make_unique<app::panel::PanelModel>(
          preview, app::panel::PanelModel::Actions{}, transfers.get(), clock,
          desktop::BrowserOpener([](const QUrl&) { return true; }), [] { return std::nullopt; });
      panelModel->setPreferencesServices(services);
    }
    return *panelModel;
  }
  std::unique_ptr<app::panel::PreferencesViewModel> open() {
    // Each call makes a new view model over the same panel model.
    return std::make_unique<app::panel::PreferencesViewModel>(&model());
  }
  void answerPermission(app::panel::NotificationAuthorization status) {
    permission->addResult(status);
    permission->finish();
  }
  // at() throws when the id or request number was never asked for.
  void answerSize(const std::string& id, std::size_t ask, std::optional<std::string> size) {
    auto& promise = sizes.at(id).at(ask);
    promise->addResult(std::move(size));
    promise->finish();
  }

  // Inside the QTemporaryDir, which is removed along with the world.
  std::filesystem::path folder() const { return scratch.path().toStdString(); }
  std::optional<std::string> storedAppearance() const {
    return services->standardDefaults->string(app::appearancePreferenceKey).value;
  }

  QTemporaryDir scratch;
  std::shared_ptr<ManualAppClock> clock = std::make_shared<ManualAppClock>();
  std::vector<std::string> synced;
  std::unique_ptr<app::TransferModel> transfers;
  app::panel::PanelModel::PreviewState preview;
  std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
  std::shared_ptr<app::panel::PreferencesServices> services = std::make_shared<app::panel::PreferencesServices>();
  std::shared_ptr<QPromise<app::panel::NotificationAuthorization>> permission;
  std::map<std::string, std::vector<std::shared_ptr<QPromise<std::optional<std::string>>>>> sizes;
  std::vector<std::string> reapplied;
  std::vector<std::string> started;
  int loginPanesOpened = 0;
  // Declared last so it is destroyed first, before transfers, whose raw pointer it holds.
  std::unique_ptr<app::panel::PanelModel> panelModel;
};

}  // namespace orvane::test
