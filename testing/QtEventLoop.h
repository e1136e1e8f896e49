#pragma once

// Qt's event loop for GoogleTest executables: one QCoreApplication (or a subclass the test names)
// for the whole process, and a bounded spin of the loop until a condition holds.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace orvane::test {

// The process's application object, made on first use.
template <typename Application = QCoreApplication>
Application& qtApplication() {
  static int argc = 1;
  static char arg0[] = "orvane-tests";
  static char* argv[] = {arg0, nullptr};
  static Application app(argc, argv);
  return app;
}

// Runs the event loop until done() holds or `limitMs` of real time passed (a guard against a hang,
// not a wait a test relies on); returns done().
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 20'000) {
  QEventLoop loop;
  QTimer guard;
  guard.setSingleShot(true);
  guard.start(limitMs);
  while (!done() && guard.isActive()) loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
  return done();
}

}  // namespace orvane::test
