#pragma once

// The signals that end a desktop program (SIGTERM at logout or from the session manager, SIGINT
// from a terminal, SIGHUP when the terminal goes) turned into a Qt signal on the main thread, so
// the program quits as its Quit item does, instead of dying with its queued writes.
//
// The handler only writes the signal's number to a pipe (the one thing a handler may safely do);
// a notifier on the pipe's other end emits quitRequested on the event loop. One object per
// process; while it lives it owns these three signals' handlers, and it gives them back to the
// system's defaults when it goes.
//
// Main thread. Throws std::system_error when the pipe cannot be made.

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace orvane::desktop {

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 signals:
  // Once per signal received; signalNumber is SIGTERM, SIGINT or SIGHUP.
  void quitRequested(int signalNumber);

 private:
  void drain();

  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orvane::desktop
