#pragma once

// A Transfer model over a real mirror database file, the scripted Transfer service, a manual
// clock, and a notifier and clipboard that record what they were given.

#include <gtest/gtest.h>

#include <QFuture>
#include <QPointer>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/transfer/TransferModel.h"
#include "kit/sync/SyncDatabase.h"
#include "platform/keychain/SecureStore.h"
#include "platform/sqlite/SQLite.h"
#include "testing/FakeTransferServicing.h"
#include "testing/ManualAppClock.h"
#include "testing/QtEventLoop.h"
#include "tests/kit/sync/DatabaseFixture.h"

namespace orvane::test {

struct RecordingNotifier final : app::TransferNotifying {
  void notifyTransferReady(const url::URL& shareURL, const url::URL& manageURL) override {
    ready.push_back({shareURL.string(), manageURL.string()});
  }
  void notifyTransferFailed(const std::string& message) override { failed.push_back(message); }

  std::vector<std::pair<std::string, std::string>> ready;
  std::vector<std::string> failed;
};

using Op = FakeTransferServicing::Op;

// Plain, so that a table of cases can make one per case.
struct TransferEnv {
  // Keeps an application a test made first (a GUI one for screenshots).
  TransferEnv() {
    if (!QCoreApplication::instance()) qtApplication();
  }

  TemporaryDirectory directory;
  std::shared_ptr<ManualAppClock> clock = std::make_shared<ManualAppClock>();
  std::shared_ptr<keychain::InMemorySecureStore> secrets = std::make_shared<keychain::InMemorySecureStore>();
  std::shared_ptr<const SyncDatabase> database = std::make_shared<SyncDatabase>(
      directory.path() / "SyncDatabase.sqlite", [c = clock] { return c->wallNow(); }, secrets);
  std::shared_ptr<FakeTransferServicing> service = std::make_shared<FakeTransferServicing>();
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  std::vector<std::string> clipboard;
  std::vector<std::string> synced{"q1"};
  bool offline = false;
  bool haveService = true;
  bool haveDatabase = true;
  bool draftsHaveTarget = true;  // stageDraft aims drafts at q1 "acme"
  url::URL web = *url::URL::parse("https://orvane.example");

  std::unique_ptr<app::TransferModel> makeModel() {
    auto model = std::make_unique<app::TransferModel>(
        [this]() -> std::shared_ptr<const TransferServicing> {
          if (!haveService) return nullptr;
          return service;
        },
        [this]() -> std::shared_ptr<const SyncDatabase> { return haveDatabase ? database : nullptr; },
        [this] { return synced; }, [this] { return web; }, [this] { return offline; },
        [this]() -> std::shared_ptr<app::TransferNotifying> { return notifier; },
        TransferTargetStore(defaults::UserDefaults(directory.path() / "group.json")), clock,
        [this](const std::string& text) { clipboard.push_back(text); },
        [](const std::filesystem::path&, auto completion) { completion(std::nullopt, std::nullopt); });
    models.emplace_back(model.get());
    return model;
  }
  // Spins until the draft writes every live model has queued are stored.
  void awaitDraftWrites() const {
    ASSERT_TRUE(spinUntil([&] {
      return std::all_of(models.begin(), models.end(),
                         [](const auto& model) { return !model || model->pendingDraftWrites().isFinished(); });
    }));
  }
  std::vector<QPointer<app::TransferModel>> models;

  // A staged draft in the database with the given items (local unless told).
  TransferDraft stageDraft(const std::string& id, std::vector<TransferDraftItem> items,
                           DraftState state = DraftState::staged, std::optional<std::string> transferId = std::nullopt,
                           std::string createdAt = "2026-03-01T09:00:00Z") {
    TransferDraft draft(id, "q1", "panel", state, transferId, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, createdAt, createdAt);
    if (draftsHaveTarget) {
      draft.targetQuivelId = "q1";
      draft.targetQuivelUsername = "acme";
      draft.targetQuivelName = "Acme";
    }
    database->createDraft(draft);
    for (auto& item : items) item.draftId = id;
    database->addItems(items);
    return draft;
  }
  static TransferDraftItem local(const std::string& id, std::optional<double> size = 10,
                                 DraftItemState state = DraftItemState::pending,
                                 std::optional<std::string> fileId = std::nullopt) {
    return TransferDraftItem(id, "", DraftItemKind::local, "/nonexistent/" + id, std::nullopt, std::nullopt, id, size,
                             state, fileId, fileId ? std::optional<std::string>("key/" + *fileId) : std::nullopt);
  }
  static TransferDraftItem server(const std::string& id, DraftItemKind kind, std::optional<std::string> orvaneId) {
    return TransferDraftItem(id, "", kind, std::nullopt, std::nullopt, orvaneId, id, 5.0, DraftItemState::pending,
                             std::nullopt, std::nullopt);
  }

  // The stored row's state, transfer id, share URL and error code; nullopt when it is gone.
  struct Row {
    std::string state;
    std::optional<std::string> transferId, shareUrl, errorCode;
  };
  std::optional<Row> stored(const std::string& id) const {
    awaitDraftWrites();
    return database->read([&](sqlite::Connection& c) -> std::optional<Row> {
      auto s = c.prepare("SELECT state, transfer_id, share_url, error_code FROM transfer_drafts WHERE id = ?");
      s.bindAll(id);
      if (!s.step()) return std::nullopt;
      return Row{s.text(0), s.optionalText(1), s.optionalText(2), s.optionalText(3)};
    });
  }
  std::string itemStates(const std::string& draftId) const {
    awaitDraftWrites();
    std::string out;
    for (const auto& item : database->draftItems(draftId)) out += (out.empty() ? "" : ",") + item.state;
    return out;
  }
  // Makes every statement of kind ("INSERT", "UPDATE", "DELETE") on table fail from now on.
  void refuse(const std::string& kind, const std::string& table) const {
    database->write([&](sqlite::Connection& c) {
      c.execute("CREATE TRIGGER refuse_" + kind + "_" + table + " BEFORE " + kind + " ON " + table +
                " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
  }

  template <class T>
  static void await(const QFuture<T>& future) {
    ASSERT_TRUE(spinUntil([&] { return future.isFinished(); }));
  }
  // Lets queued main-thread work (notifications, progress updates) run.
  static void settle() {
    bool done = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { done = true; }, Qt::QueuedConnection);
    spinUntil([&] { return done; });
  }
};

struct TransferModelFixture : ::testing::Test, TransferEnv {};

}  // namespace orvane::test
