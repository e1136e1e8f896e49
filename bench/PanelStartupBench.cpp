// The panel's start-up and idle footprint: process start to the panel's first frame, and the
// resident memory after 5 s idle, for the program's launch signed out (the delegate in a fresh
// ORVANE_HOME: state, update checks, tray item, panel model and controller, the panel shown
// offscreen) beside a bare Qt Quick program with one empty window, in the same run. Both use the offscreen platform and Qt Quick's
// software renderer.
//
// Usage: orvane-bench-panel-startup [runs]. The program runs itself once per run and mode
// ("--child panel" / "--child bare"); a child prints "frame <monotonic ns>" at its first frame
// and "rss <kB>" after 5 s idle.

#include <QApplication>
#include <QGuiApplication>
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

#include "app/shell/AppDelegate.h"
#include "app/shell/panel/PanelWindow.h"
#include "bench/ChildOutput.h"
#include "bench/ScratchDirectory.h"

namespace {

using orvane::bench::median;
using orvane::bench::monotonicNs;

// The program's own launch, signed out (a fresh ORVANE_HOME and no stored tokens): the delegate
// builds the state, the update checks and the tray item and shows the panel, as `orvane` does.
int runPanel(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  using namespace orvane;
  app::AppDelegate::Config config;
  config.executable = QCoreApplication::applicationFilePath().toStdString();
  config.installedBinDir = "/nonexistent";  // never registers a login item
  config.version = "0.0.0";
  app::AppDelegate delegate(config);
  delegate.applicationDidFinishLaunching();
  orvane::bench::reportFirstFrame(delegate.statusItemController()->panelController().window(), app);
  return app.exec();
}

struct Figures {
  double startMs = 0;
  long rssKB = 0;
};

std::optional<Figures> runChild(const char* self, const char* mode, const std::filesystem::path& home) {
  const std::int64_t started = monotonicNs();
  const auto text = orvane::bench::childOutput(self, mode, home.c_str());
  if (!text) return std::nullopt;
  Figures figures;
  long long frameAt = 0;
  std::istringstream lines(*text);
  std::string key;
  while (lines >> key) {
    if (key == "frame") lines >> frameAt;
    else if (key == "rss") lines >> figures.rssKB;
  }
  if (frameAt == 0 || figures.rssKB <= 0) return std::nullopt;
  figures.startMs = double(frameAt - started) / 1e6;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  if (argc == 3 && std::string(argv[1]) == "--child")
    return std::string(argv[2]) == "bare" ? orvane::bench::runBareWindow(argc, argv) : runPanel(argc, argv);

  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char noArgs[] = "orvane-bench-panel-startup";
  char* scratchArgv[] = {noArgs, nullptr};
  std::vector<double> panelStart, bareStart, panelRss, bareRss;
  for (int i = 0; i < runs; ++i) {
    orvane::bench::ScratchDirectory home(1, scratchArgv);  // a fresh ORVANE_HOME per run
    const auto bare = runChild("/proc/self/exe", "bare", home.path());
    const auto panel = runChild("/proc/self/exe", "panel", home.path());
    if (!bare || !panel) {
      std::cerr << "a child did not report its figures\n";
      return 1;
    }
    bareStart.push_back(bare->startMs);
    panelStart.push_back(panel->startMs);
    bareRss.push_back(double(bare->rssKB) / 1024);
    panelRss.push_back(double(panel->rssKB) / 1024);
  }
  const double ps = median(panelStart), bs = median(bareStart), pr = median(panelRss), br = median(bareRss);
  std::printf("panel start to first frame: %.1f ms (bare Qt Quick window %.1f ms, ratio %.2f), goal <= 300 ms\n", ps,
              bs, ps / bs);
  std::printf("panel RSS after 5 s idle:   %.1f MB (bare Qt Quick window %.1f MB, ratio %.2f), goal <= 63 MB\n", pr,
              br, pr / br);
  std::printf("medians of %d runs; offscreen platform, software scene graph\n", runs);
  return 0;
}
