#include "platform/desktop/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <QPointer>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/container/SocketFolder.h"

namespace orvane::desktop {
namespace {

constexpr qint64 maxMessageBytes = 1 << 20;
constexpr const char* socketName = "orvane.sock";
constexpr char reopenLine[] = "reopen";
constexpr char urlPrefix[] = "url ";
constexpr char okLine[] = "ok";
constexpr qint64 lengthBytes = 4;

QByteArray framedMessage(const QByteArray& body) {
  const auto size = static_cast<quint32>(body.size());
  QByteArray message;
  for (int shift = 24; shift >= 0; shift -= 8) message += static_cast<char>((size >> shift) & 0xff);
  return message + body;
}

qint64 framedLength(const QByteArray& header) {
  quint32 size = 0;
  for (const char byte : header) size = (size << 8) | static_cast<unsigned char>(byte);
  return size;
}

// A directory of ours that no one else may enter; made when missing.
void ensureUserOnlyFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw SingleInstanceError(SingleInstanceError::Kind::unsafeFolder, "cannot make " + folder.string());
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0) {
    throw SingleInstanceError(SingleInstanceError::Kind::unsafeFolder,
                              folder.string() + " is not a folder of this user closed to others");
  }
}

// Held for the length of one claim.
class ClaimLock {
 public:
  explicit ClaimLock(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~ClaimLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ClaimLock(const ClaimLock&) = delete;
  ClaimLock& operator=(const ClaimLock&) = delete;

 private:
  int fd_;
};

// The lock the first process holds for its life: taken once no other process holds it, or -1 when
// one still did after wait. Close-on-exec, so the programs we start never hold it for us.
int takeRunningLock(const std::filesystem::path& file, std::chrono::milliseconds wait) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(fd);
  return -1;
}

}  // namespace

std::filesystem::path singleInstanceSocketPath() { return container::socketPath(socketName); }

QList<QUrl> urlsFromArguments(const QStringList& arguments, const QString& workingDirectory) {
  QList<QUrl> urls;
  for (const QString& argument : arguments) {
    if (argument.startsWith("--") || argument.isEmpty()) continue;
    const QUrl asURL(argument, QUrl::StrictMode);
    if (asURL.isValid() && asURL.scheme().size() > 1) {
      urls << asURL;
    } else {
      urls << QUrl::fromLocalFile(QDir(workingDirectory).absoluteFilePath(argument));
    }
  }
  return urls;
}

SingleInstance::SingleInstance(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
  stopListening();
  if (runningLock_ >= 0) ::close(runningLock_);
}

void SingleInstance::stopListening() {
  if (server_) server_->close();  // removes the socket file
}

SingleInstance::Role SingleInstance::claimOrForward(const QList<QUrl>& urls, std::chrono::milliseconds timeout,
                                                    std::chrono::milliseconds quitWait) {
  const auto folder = socketPath_.parent_path();
  ensureUserOnlyFolder(folder);
  ClaimLock lock(folder / "orvane.lock");
  const QString name = QString::fromStdString(socketPath_.string());
  const int waitMs = static_cast<int>(timeout.count());

  QLocalSocket peer;
  peer.connectToServer(name);
  if (peer.waitForConnected(waitMs)) {
    // A process that quits as we connect closes the connection without an answer: we wait for it
    // to end below, as for one that stopped listening already.
    QByteArray body;
    for (const QUrl& url : urls) body += urlPrefix + url.toEncoded() + "\n";
    if (urls.isEmpty()) body += QByteArray(reopenLine) + "\n";
    peer.write(framedMessage(body));
    if (!peer.waitForBytesWritten(waitMs) && peer.state() == QLocalSocket::ConnectedState) {
      throw SingleInstanceError(SingleInstanceError::Kind::noAnswer, "the running Orvane did not take the message");
    }
    while (!peer.canReadLine() && peer.state() == QLocalSocket::ConnectedState) {
      if (!peer.waitForReadyRead(waitMs) && peer.state() == QLocalSocket::ConnectedState) {
        throw SingleInstanceError(SingleInstanceError::Kind::noAnswer, "the running Orvane did not answer");
      }
    }
    if (peer.canReadLine()) return Role::forwarded;
  }

  // No one answers: a process still quitting is waited for, and a socket left behind is taken over.
  runningLock_ = takeRunningLock(folder / "orvane.running", quitWait);
  if (runningLock_ < 0) {
    throw SingleInstanceError(SingleInstanceError::Kind::noAnswer, "the running Orvane did not finish quitting");
  }
  QLocalServer::removeServer(name);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    throw SingleInstanceError(SingleInstanceError::Kind::cannotListen, server_->errorString().toStdString());
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (server_->hasPendingConnections()) acceptConnection();
  });
  return Role::primary;
}

void SingleInstance::acceptConnection() {
  QLocalSocket* socket = server_->nextPendingConnection();
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QLocalSocket::readyRead, this, [this, socket = QPointer(socket)] {
    if (!socket) return;
    // A message is only acted on whole: nothing happens until as many bytes as its length says.
    if (socket->bytesAvailable() < lengthBytes) return;
    const qint64 length = framedLength(socket->peek(lengthBytes));
    if (length > maxMessageBytes) {
      socket->abort();
      return;
    }
    if (socket->bytesAvailable() < lengthBytes + length) return;
    socket->skip(lengthBytes);
    const QList<QByteArray> lines = socket->read(length).split('\n');
    QList<QUrl> urls;
    bool reopen = false;
    for (const QByteArray& line : lines) {
      if (line.startsWith(urlPrefix)) {
        const QUrl url = QUrl::fromEncoded(line.mid(static_cast<int>(sizeof urlPrefix) - 1), QUrl::StrictMode);
        if (url.isValid()) urls << url;
      } else if (line == reopenLine) {
        reopen = true;
      }
    }
    socket->write(QByteArray(okLine) + "\n");
    socket->disconnectFromServer();
    // Queued: a receiver's nested event loop would otherwise delete this socket under its handler.
    QMetaObject::invokeMethod(
        this,
        [this, urls, reopen] {
          if (!urls.isEmpty()) emit urlsReceived(urls);
          if (reopen) emit reopenRequested();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace orvane::desktop
