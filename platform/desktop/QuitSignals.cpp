/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal through a self-pipe. The constructor makes a
 * nonblocking pipe and publishes its write end to the handler through an atomic. It then watches
 * the read end with a QSocketNotifier and installs the handler. drain() emits quitRequested once
 * for each byte read, and the destructor restores the default handlers before closing the pipe.
 */
#include "platform/desktop/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace orvane::desktop {
namespace {

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal handler reaches nothing but a file-scope value; the write end of the live object's pipe.
std::atomic<int> handlerPipe{-1};

extern "C" void writeSignalNumber(int signalNumber) {
  // write can change errno, and the interrupted code may be about to read it.
  const int savedErrno = errno;
  const int fd = handlerPipe.load();
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // Both ends are nonblocking, so on a full pipe the byte is dropped instead of the handler
  // blocking.
  if (fd >= 0) (void)!::write(fd, &byte, 1);
  errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  // Published before the handlers are installed, so a signal arriving at once finds the pipe.
  handlerPipe.store(writeEnd_);
  notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });

  struct sigaction action {};
  action.sa_handler = writeSignalNumber;
  sigemptyset(&action.sa_mask);
  // SA_RESTART restarts system calls interrupted by the signal instead of failing them with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : quitSignals) ::sigaction(signalNumber, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : quitSignals) ::sigaction(signalNumber, &action, nullptr);
  // Cleared after the defaults are back and before closing, so no handler writes to a closed or
  // reused descriptor.
  handlerPipe.store(-1);
  notifier_.reset();
  ::close(readEnd_);
  ::close(writeEnd_);
}

void QuitSignals::drain() {
  unsigned char received[16];
  // Reads until the pipe is empty. The nonblocking read then returns -1, ending the loop rather
  // than blocking the event loop.
  for (ssize_t n; (n = ::read(readEnd_, received, sizeof received)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) emit quitRequested(received[i]);
  }
}

}  // namespace orvane::desktop
