/*
 * Helpers for the home tests: a signed-in preview, history rows with defaults, a way to drain
 * worker-pool answers, and the HomeWorld fixture. HomeWorld connects a real TransferModel to a
 * PanelModel through lambdas that read its members when called, so a test can change synced or
 * script the service after construction. listTransfers and shownTransferIds act as the way in and
 * the way out: one scripts q1's history and waits for the refresh, the other reads the ids the
 * panel list shows. The destructor drains work before tearing the models down in dependency order.
 */
#pragma once

// A panel model over a preview, with a real Transfer model on a mirror database file and the
// scripted Transfer service, a manual clock, and a browser and clipboard that record what they get.

#include <QCoreApplication>
#include <QFuture>
#include <QThreadPool>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/home/HomeViewModel.h"
#include "app/shell/panel/PanelListModel.h"
#include "app/shell/panel/PanelModel.h"
#include "app/transfer/TransferModel.h"
#include "kit/sync/SyncDatabase.h"
#include "platform/keychain/SecureStore.h"
#include "testing/FakeTransferServicing.h"
#include "testing/ManualAppClock.h"
#include "tests/app/shell/panel/PanelTestApp.h"
#include "tests/kit/sync/DatabaseFixture.h"

namespace orvane::test {

inline app::panel::PanelModel::PreviewState homePreview() {
  app::panel::PanelModel::PreviewState preview;
  preview.signedIn = true;
  preview.email = "ada@example.com";
  preview.userId = "u1";
  preview.canTogglePause = true;
  // The web base URL is what a conflict review opens in a preview, as HomeTests expects.
  preview.webBaseURL = "https://orvane.example/";
  preview.environmentHost = "api.orvane.example";
  return preview;
}

// With no arguments, a row has one file, no folders, no downloads and a fixed createdAt. Tests
// pass a later time where the newest-first order matters.
inline TransferHistoryRow historyRow(const std::string& id, std::int64_t files = 1, std::int64_t folders = 0,
                                     std::int64_t downloads = 0,
                                     std::optional<std::string> createdAt = "2026-06-30T12:00:00Z") {
  TransferHistoryRow row;
  row.transfer.id = id;
  row.transfer.createdAt = std::move(createdAt);
  row.filesCount = files;
  row.foldersCount = folders;
  row.downloadCount = downloads;
  return row;
}

// Lets the worker pool finish and the answers it posted run on the main thread.
inline void settleWork() {
  // Several rounds are run because an answer handled on the main thread may start more pool work,
  // which a single wait would miss.
  for (int round = 0; round < 5; ++round) {
    QThreadPool::globalInstance()->waitForDone();
    bool done = false;
    // The queued marker runs after every event already posted, so when done turns true, the
    // answers posted before it have run.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { done = true; }, Qt::QueuedConnection);
    spinUntil([&] { return done; });
  }
}

struct HomeWorld {
  explicit HomeWorld(app::panel::PanelModel::PreviewState preview = homePreview()) {
    panelTestApp();
    // The service, database and synced lambdas capture this and read the members at each call, so
    // later changes to synced or service are seen. The notifier is null and the file callback
    // always completes with two nullopts.
    transfers = std::make_unique<app::TransferModel>(
        [this]() -> std::shared_ptr<const TransferServicing> { return service; },
        [this]() -> std::shared_ptr<const SyncDatabase> { return database; }, [this] { return synced; },
        [] { return *url::URL::parse("https://orvane.example"); }, [] { return false; },
        []() -> std::shared_ptr<app::TransferNotifying> { return nullptr; },
        TransferTargetStore(defaults::UserDefaults(directory.path() / "group.json")), clock,
        [this](const std::string& text) { clipboard.push_back(text); },
        [](const std::filesystem::path&, auto completion) { completion(std::nullopt, std::nullopt); });
    // The panel model is given transfers.get() without owning it, so transfers must outlive the
    // model. The destructor keeps that order.
    model = std::make_unique<app::panel::PanelModel>(
        std::move(preview),
        app::panel::PanelModel::Actions{.signIn = {},
                                        .checkForUpdates = {},
                                        .applyAppearance = {},
                                        .loginItem = {},
                                        .copyText = [this](const std::string& text) { clipboard.push_back(text); }},
        transfers.get(), clock,
        desktop::BrowserOpener([this](const QUrl& url) {
          opened.push_back(url);
          return true;
        }),
        [] { return std::nullopt; });
  }

  std::unique_ptr<app::home::HomeViewModel> makeHome() {
    auto home = std::make_unique<app::home::HomeViewModel>();
    home->setModel(model.get());
    return home;
  }
  // Lists these rows for q1 and waits until the model shows them.
  void listTransfers(std::vector<TransferHistoryRow> rows) {
    // Only q1 is scripted, and the total equals the row count, so the page holds the whole
    // history.
    service->setHistory("q1", TransferHistoryPage{rows, std::int64_t(rows.size())});
    const auto refresh = transfers->refreshRecentTransfers();
    // Uses EXPECT rather than ASSERT because a helper returning void cannot stop the test; the
    // test continues even if the refresh never finished.
    EXPECT_TRUE(spinUntil([&] { return refresh.isFinished(); }));
  }
  std::vector<std::string> shownTransferIds() const {
    std::vector<std::string> ids;
    // The ids are read from the panel list's transferId role, which is what the screen shows, not
    // from the Transfer model.
    for (const auto& row : model->recentTransferList()->rows()) ids.push_back(row.value("transferId").toString().toStdString());
    return ids;
  }

  ~HomeWorld() {
    // Work of the models ends before they go.
    settleWork();
    model.reset();
    transfers.reset();
    // A second drain runs whatever the model teardown posted.
    settleWork();
  }

  // Declared first because database's initializer and the constructor use its path. Members are
  // built in declaration order and destroyed in reverse.
  TemporaryDirectory directory;
  std::shared_ptr<ManualAppClock> clock = std::make_shared<ManualAppClock>();
  std::shared_ptr<keychain::InMemorySecureStore> secrets = std::make_shared<keychain::InMemorySecureStore>();
  // Captures a copy of the clock pointer, so the database's time follows the manual clock without
  // depending on this object.
  std::shared_ptr<const SyncDatabase> database = std::make_shared<SyncDatabase>(
      directory.path() / "SyncDatabase.sqlite", [c = clock] { return c->wallNow(); }, secrets);
  std::shared_ptr<FakeTransferServicing> service = std::make_shared<FakeTransferServicing>();
  // Only q1 is synced by default, matching the quivel listTransfers scripts.
  std::vector<std::string> synced{"q1"};
  std::vector<std::string> clipboard;
  std::vector<QUrl> opened;
  std::unique_ptr<app::TransferModel> transfers;
  std::unique_ptr<app::panel::PanelModel> model;
};

}  // namespace orvane::test
