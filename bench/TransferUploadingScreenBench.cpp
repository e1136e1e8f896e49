// Sends 10,000 small local files through the Transfer model on a scripted Transfer service that
// answers at once, from send() until the link is there, once with the uploading screen shown
// offscreen (its list, counter and marks following each upload) and once with the panel closed.
// The closed run is the floor the screen is measured against: the goal is at most 1.3 times it,
// which holds only while rows update in place and the list is never rebuilt. Best of several
// rounds of each, alternated.

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ScratchDirectory.h"
#include "app/screens/transfer/TransferFace.h"
#include "app/shell/panel/PanelEngine.h"
#include "app/shell/panel/PanelModel.h"
#include "app/shell/panel/PanelPalette.h"
#include "app/transfer/TransferModel.h"
#include "kit/sync/SyncDatabase.h"
#include "platform/keychain/SecureStore.h"
#include "testing/FakeTransferServicing.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// ORVANE_BENCH_FILES gives another count, for a quick look.
const int kFiles = qEnvironmentVariableIsSet("ORVANE_BENCH_FILES") ? qEnvironmentVariableIntValue("ORVANE_BENCH_FILES") : 10'000;
constexpr int kRounds = 3;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Run {
  // Sets up, in folder, a fresh database with draft "D1", in the staged state, holding kFiles
  // pending local items of 120 bytes each, and a TransferModel reading the fake service.
  Run(const fs::path& folder) {
    fs::create_directories(folder);
    database = std::make_shared<SyncDatabase>(
        folder / "SyncDatabase.sqlite", [] { return std::chrono::system_clock::now(); },
        std::make_shared<keychain::InMemorySecureStore>());
    TransferDraft draft("D1", "q1", "panel", DraftState::staged, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, "q1", "acme", "Acme", "2026-03-01T09:00:00Z",
                        "2026-03-01T09:00:00Z");
    database->createDraft(draft);
    std::vector<TransferDraftItem> items;
    for (int i = 0; i < kFiles; ++i) {
      const std::string id = "item-" + std::to_string(i);
      items.emplace_back(id, "D1", DraftItemKind::local, (folder / ("file-" + std::to_string(i) + ".txt")).string(),
                         std::nullopt, std::nullopt, "file-" + std::to_string(i) + ".txt", 120.0,
                         DraftItemState::pending, std::nullopt, std::nullopt);
    }
    // All items are added in one call before the model exists.
    database->addItems(items);
    // The callbacks read service and database through this, so a Run must stay where it was built
    // while its model lives. Both callers construct it in place.
    model = std::make_unique<app::TransferModel>(
        [this]() -> std::shared_ptr<const TransferServicing> { return service; },
        [this]() -> std::shared_ptr<const SyncDatabase> { return database; },
        [] { return std::vector<std::string>{"q1"}; }, [] { return *url::URL::parse("https://orvane.example"); },
        [] { return false; }, [] { return std::shared_ptr<app::TransferNotifying>(); },
        TransferTargetStore(defaults::UserDefaults(folder / "group.json")), app::AppClock::system(),
        [](const std::string&) {}, [](const fs::path&, auto completion) { completion(std::nullopt, std::nullopt); });
  }

  // From send() to the link.
  double send() {
    QEventLoop loop;
    while (model->passwordUnreadable() || !model->canSend()) loop.processEvents(QEventLoop::AllEvents, 10);
    const auto start = Clock::now();
    // Past 1000 items send() asks first; "Send anyway" starts the run.
    auto ended = model->startUpload();
    // Done only when the upload has finished and the model holds a share URL. Any error message
    // ends the run at once.
    while (!ended.isFinished() || !model->shareURL()) {
      loop.processEvents(QEventLoop::AllEvents);
      if (model->errorMessage()) throw std::runtime_error("the run failed: " + *model->errorMessage());
    }
    const auto elapsed = Clock::now() - start;
    // Checks that the last item reached the uploaded state in the database.
    if (database->draftItems("D1").back().state != "uploaded") throw std::runtime_error("items not uploaded");
    return milliseconds(elapsed);
  }

  // A fake service that answers at once, so the time measured is the model's and the screen's own.
  std::shared_ptr<test::FakeTransferServicing> service = std::make_shared<test::FakeTransferServicing>();
  std::shared_ptr<const SyncDatabase> database;
  std::unique_ptr<app::TransferModel> model;
};

// The floor: the same run with no engine, no window and no screen.
double panelClosed(const fs::path& folder) {
  Run run(folder);
  return run.send();
}

double screenShown(const fs::path& folder) {
  Run run(folder);
  app::panel::PanelPalette palette;
  // The browser opener returns true without opening anything.
  app::panel::PanelModel panel(app::panel::PanelModel::PreviewState{}, app::panel::PanelModel::Actions{},
                               run.model.get(), app::AppClock::system(),
                               desktop::BrowserOpener([](const QUrl&) { return true; }), [] { return std::nullopt; });
  QQmlEngine engine;
  app::panel::preparePanelEngine(engine);
  QQmlComponent component(&engine);
  // The URL only names the inline source. The screen is created from this single line of QML.
  component.setData("import QtQuick\nimport Orvane.Panel\nTransferUploadingView {}", QUrl("qrc:/bench/Screen.qml"));
  QQuickWindow window;
  window.resize(336, 560);
  // The screen's initial properties are the palette, the panel model and the run's transfer face.
  std::unique_ptr<QObject> screen(component.createWithInitialProperties(
      {{"pal", QVariant::fromValue(&palette)},
       {"model", QVariant::fromValue(&panel)},
       {"transfer", QVariant::fromValue(app::transfer_screens::TransferFace::of(*run.model))}}));
  if (!screen) throw std::runtime_error(component.errorString().toStdString());
  auto* item = qobject_cast<QQuickItem*>(screen.get());
  // Parented to the window's content item so it is laid out and drawn there.
  item->setParentItem(window.contentItem());
  item->setWidth(336);
  window.show();
  QEventLoop loop;
  while (!window.isExposed()) loop.processEvents(QEventLoop::AllEvents, 10);
  return run.send();
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QGuiApplication, which picks the platform when constructed. The graphics API
  // is set before any window exists.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication application(argc, argv);
  const bench::ScratchDirectory scratch(argc, argv);
  int status = 0;
  try {
    std::vector<double> shown, closed;
    for (int round = 0; round < kRounds; ++round) {
      const fs::path folder = scratch.path() / ("round-" + std::to_string(round));
      // Each round runs the panel-closed send first and the screen-shown send second, in separate
      // folders, so the two alternate.
      closed.push_back(panelClosed(folder / "closed"));
      shown.push_back(screenShown(folder / "shown"));
    }
    // Each figure is the best, meaning the minimum, of its rounds.
    const double bestShown = *std::min_element(shown.begin(), shown.end());
    const double bestClosed = *std::min_element(closed.begin(), closed.end());
    std::printf("send 10,000 small files with the uploading screen shown: %.1f ms; the same with the panel closed: "
                "%.1f ms; ratio %.2f (goal <= 1.3)\n",
                bestShown, bestClosed, bestShown / bestClosed);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-transfer-uploading-screen: %s\n", e.what());
    status = 1;
  }
  return status;
}
