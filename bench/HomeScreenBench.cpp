// The home screen's cost of long lists: opening the panel on the home screen to its first frame
// with 500 recent activity entries and 100 recent Transfers on the service, against the same panel
// with empty lists; and the resident memory after 5 s idle with home shown, against a bare Qt Quick
// program with one empty window, in the same run. Offscreen platform, software scene graph.
//
// The panel model is a signed-in preview (so the 500 entries reach the screen whole) over a real
// Transfer model whose scripted service lists the 100 Transfers, loaded before the panel opens as
// in a running program; the screen shows the newest of them as the Transfer model keeps them.
//
// Usage: orvane-bench-home-screen [runs]. The program runs itself once per run and mode
// ("--child full|empty|engine|bare"); a child prints "start <ns>" before showPanel, "frame <ns>"
// at the first frame and "rss <kB>" after 5 s idle.

#include <QGuiApplication>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/shell/panel/PanelController.h"
#include "app/shell/panel/PanelModel.h"
#include "app/shell/panel/PanelPalette.h"
#include "app/shell/panel/PanelWindow.h"
#include "app/transfer/TransferModel.h"
#include "bench/ChildOutput.h"
#include "bench/ScratchDirectory.h"
#include "testing/FakeTransferServicing.h"

namespace {

using namespace orvane;

// Where a panel starts opening, in the child: "start <monotonicNs>".
void homeBenchStart() {
  std::printf("start %lld\n", static_cast<long long>(bench::monotonicNs()));
  std::fflush(stdout);
}

// The floor any QML screen stands on: the QML engine and one empty item in the window.
int homeBenchEngine(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQuickView view;
  view.resize(336, 560);
  homeBenchStart();
  bench::reportFirstFrame(view, app);
  view.setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick%0AItem {}")));
  view.show();
  return app.exec();
}

int homeBenchPanel(int argc, char** argv, bool full) {
  QGuiApplication app(argc, argv);
  auto clock = app::AppClock::system();
  const auto now = clock->wallNow();

  auto service = std::make_shared<test::FakeTransferServicing>();
  if (full) {
    TransferHistoryPage page;
    for (int i = 0; i < 100; ++i) {
      TransferHistoryRow row;
      row.transfer.id = "T" + std::to_string(i);
      row.transfer.createdAt = "2026-06-" + std::to_string(10 + i % 20) + "T09:00:00Z";
      row.filesCount = 1 + i % 4;
      row.downloadCount = i % 7;
      page.rows.push_back(row);
    }
    page.total = 100;
    service->setHistory("q1", page);
  }
  bench::ScratchDirectory scratch(1, argv);
  app::TransferModel transfers(
      [service]() -> std::shared_ptr<const TransferServicing> { return service; },
      []() -> std::shared_ptr<const SyncDatabase> { return nullptr; }, [] { return std::vector<std::string>{"q1"}; },
      [] { return *url::URL::parse("https://orvane.example"); }, [] { return false; },
      []() -> std::shared_ptr<app::TransferNotifying> { return nullptr; },
      TransferTargetStore(defaults::UserDefaults(scratch.path() / "group.json")), clock, [](const std::string&) {},
      [](const std::filesystem::path&, auto completion) { completion(std::nullopt, std::nullopt); });

  // The Transfer model lives for the run: by the time the panel opens it holds the list, which the
  // home screen's reload then refreshes in place.
  {
    auto loaded = transfers.refreshRecentTransfers();
    while (!loaded.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }

  app::panel::PanelModel::PreviewState preview;
  preview.signedIn = true;
  preview.email = "ada@example.com";
  preview.userId = "u1";
  preview.status = app::SyncStatus::upToDate(now - std::chrono::minutes(2));
  if (full)
    for (int i = 0; i < 500; ++i)
      preview.recentActivity.push_back({"Report " + std::to_string(i) + ".pdf arrived from the web",
                                        now - std::chrono::seconds(20 * i), app::ActivityDirection::fromWeb});
  app::panel::PanelModel model(preview, {}, &transfers, clock, desktop::BrowserOpener([](const QUrl&) { return true; }),
                               [] { return std::nullopt; });
  app::panel::PanelPalette palette;
  app::panel::PanelController controller(model, palette, [] { return std::vector<app::panel::ListedWindow>{}; });

  homeBenchStart();
  bench::reportFirstFrame(controller.window(), app);
  controller.showPanel(QRect(400, 2, 24, 24));
  return app.exec();
}

struct HomeBenchFigures {
  double openMs = 0;
  long rssKB = 0;
};

std::optional<HomeBenchFigures> homeBenchChild(const char* self, const char* mode) {
  const auto text = bench::childOutput(self, mode);
  if (!text) return std::nullopt;
  HomeBenchFigures figures;
  long long startAt = 0;
  long long frameAt = 0;
  std::istringstream lines(*text);
  std::string key;
  while (lines >> key) {
    if (key == "start") {
      lines >> startAt;
    } else if (key == "frame") {
      lines >> frameAt;
    } else if (key == "rss") {
      lines >> figures.rssKB;
    }
  }
  if (frameAt == 0 || figures.rssKB <= 0) return std::nullopt;
  // The bare window prints no start: its figure is only its memory.
  figures.openMs = double(frameAt - (startAt != 0 ? startAt : frameAt)) / 1e6;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  if (argc == 3 && std::string(argv[1]) == "--child") {
    const std::string mode = argv[2];
    if (mode == "bare") return bench::runBareWindow(argc, argv);
    if (mode == "engine") return homeBenchEngine(argc, argv);
    return homeBenchPanel(argc, argv, mode == "full");
  }

  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> fullOpen, emptyOpen, fullRss, emptyRss, bareRss, engineRss;
  for (int i = 0; i < runs; ++i) {
    const auto bare = homeBenchChild("/proc/self/exe", "bare");
    const auto empty = homeBenchChild("/proc/self/exe", "empty");
    const auto full = homeBenchChild("/proc/self/exe", "full");
    const auto engine = homeBenchChild("/proc/self/exe", "engine");
    if (!bare || !empty || !full || !engine) {
      std::cerr << "a child did not report its figures\n";
      return 1;
    }
    fullOpen.push_back(full->openMs);
    emptyOpen.push_back(empty->openMs);
    fullRss.push_back(double(full->rssKB) / 1024);
    emptyRss.push_back(double(empty->rssKB) / 1024);
    bareRss.push_back(double(bare->rssKB) / 1024);
    engineRss.push_back(double(engine->rssKB) / 1024);
  }
  const double fo = bench::median(fullOpen), eo = bench::median(emptyOpen);
  const double fr = bench::median(fullRss), er = bench::median(emptyRss), br = bench::median(bareRss);
  std::printf("home open to first frame, 500 activity + 100 Transfers: %.1f ms (empty lists %.1f ms, ratio %.2f), goal <= 1.30\n",
              fo, eo, fo / eo);
  std::printf("idle RSS with home shown (empty lists): %.1f MB (bare Qt Quick window %.1f MB, ratio %.2f), goal <= 1.50\n",
              er, br, er / br);
  std::printf("idle RSS with home shown (long lists):  %.1f MB (ratio %.2f to the bare window)\n", fr, fr / br);
  const double qr = bench::median(engineRss);
  std::printf("for scale, a window with the QML engine and one empty item: %.1f MB (ratio %.2f to the bare window)\n",
              qr, qr / br);
  std::printf("medians of %d runs; offscreen platform, software scene graph\n", runs);
  return 0;
}
