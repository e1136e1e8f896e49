/*
 * Supports benchmarks that measure in a re-executed child process. childOutput forks and execs the
 * program with --child and a mode, then collects the child's stdout through a pipe. In the child,
 * reportFirstFrame prints a monotonic timestamp at the first frame and resident memory 5 s later,
 * then quits. median condenses the figures from repeated runs.
 */
#include "bench/ChildOutput.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>

namespace orvane::bench {

std::optional<std::string> childOutput(const char* self, const char* mode, const char* orvaneHome) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    // Stdout is pointed at the pipe before both ends are closed. With the write end closed in both
    // processes, the parent's read sees end of file once the child exits.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (orvaneHome) setenv("ORVANE_HOME", orvaneHome, 1);
    execl(self, self, "--child", mode, static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the atexit handlers and stdio buffers inherited
    // from the parent. The parent still returns whatever it read, which may be empty.
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Example: {3, 1, 5, 2} sorts to [1, 2, 3, 5], and index 2 gives 3, the upper middle.
  return values[values.size() / 2];
}

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

long residentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void reportFirstFrame(QQuickWindow& window, QGuiApplication& app) {
  // The flag is shared with the lambda, so only the first frame swap prints and schedules the
  // memory report.
  auto reported = std::make_shared<bool>(false);
  QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [reported, &app] {
    if (*reported) return;
    *reported = true;
    std::printf("frame %lld\n", static_cast<long long>(monotonicNs()));
    std::fflush(stdout);
    QTimer::singleShot(5000, &app, [&app] {
      std::printf("rss %ld\n", residentKB());
      std::fflush(stdout);
      app.quit();
    });
  });
}

int runBareWindow(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QQuickWindow window;
  window.resize(336, 560);
  reportFirstFrame(window, app);
  window.show();
  return app.exec();
}

}  // namespace orvane::bench
