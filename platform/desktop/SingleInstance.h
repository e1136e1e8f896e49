#pragma once

// One running program per user. The first process listens on a local socket in a user-only
// folder; a later one hands it its URLs (or asks it to reopen) and then exits. A socket left by a
// process that died is taken over. Claims are serialised by a lock file beside the socket, so two
// processes starting together cannot both become the first.
//
// The first process also holds a lock file until it ends (the kernel lets go of it however the
// process ends). A quitting process stops listening at once; a process that starts meanwhile finds
// no one to answer and waits for that lock, so it starts only once the quitting one is gone, and
// never beside it.
//
// The folder: <ORVANE_HOME>/run when ORVANE_HOME is set, else $XDG_RUNTIME_DIR/orvane, else
// /tmp/orvane-<uid>; when the socket's path would pass the 107-byte limit of a local socket, a
// short folder named after a hash of that path in $XDG_RUNTIME_DIR (or /tmp) instead. The folder
// is made with mode 0700 and must be ours and closed to others: anything else is refused, since
// whoever owns it could take our URLs.
//
// A message is a 4-byte big-endian length and that many bytes of lines ("url <encoded URL>",
// "reopen"); the first process acts on it only whole and answers "ok". Its signals are queued on
// the event loop, never sent from inside the connection's own handler, so a receiver may run a
// nested event loop.
//
// Main thread for the listening side; claimOrForward blocks up to its timeout while it forwards.

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::desktop {

class SingleInstanceError : public std::exception {
 public:
  enum class Kind {
    unsafeFolder,  // the folder is not a directory of ours with mode 0700, or cannot be made
    cannotListen,  // the socket could not be created
    noAnswer,      // another process holds the socket but did not take the message in time, or
                 // a quitting one did not end in time
  };
  SingleInstanceError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
};

// The socket's path by the rules above; creates nothing.
std::filesystem::path singleInstanceSocketPath();

// Command-line arguments as the URLs to open: options ("--...") are skipped, URLs stay as they are
// and paths become file URLs, relative ones against workingDirectory.
QList<QUrl> urlsFromArguments(const QStringList& arguments, const QString& workingDirectory);

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role { primary, forwarded };

  explicit SingleInstance(std::filesystem::path socketPath = singleInstanceSocketPath());
  ~SingleInstance() override;

  // Becomes the listening process, or hands urls (an empty list asks for a reopen) to the one that
  // listens and answers forwarded once it took them. Throws SingleInstanceError.
  // A process that is quitting is waited for up to quitWait.
  Role claimOrForward(const QList<QUrl>& urls, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                      std::chrono::milliseconds quitWait = std::chrono::seconds(15));

  // The program is quitting: later processes are no longer taken, but wait until this object is
  // gone (or the process ended).
  void stopListening();

 signals:
  // On the primary, for each later process; posted to the event loop.
  void urlsReceived(const QList<QUrl>& urls);
  void reopenRequested();

 private:
  void acceptConnection();

  const std::filesystem::path socketPath_;
  std::unique_ptr<QLocalServer> server_;
  int runningLock_ = -1;  // held by the first process until it ends
};

}  // namespace orvane::desktop
