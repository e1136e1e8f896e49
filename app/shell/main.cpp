// The orvane program: one per user. A second start hands its URLs (or a reopen) to the running one
// and exits; --help and --version print to standard output and exit; the first runs the tray application until the user quits. ORVANE_LOOPBACK_SERVICE
// names a service on this machine to use instead of the build's hosts (LoopbackService.h); the
// file provider it starts inherits it. SIGTERM, SIGINT and SIGHUP quit as the Quit item does, and a
// quit ends within a few seconds: queued writes are stored first, and what still waits after that
// is cut off.

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/AppDelegate.h"
#include "app/shell/LoginItemRegistration.h"
#include "app/shell/QuitDeadline.h"
#include "app/state/AsyncSteps.h"
#include "kit/client/LoopbackService.h"
#include "platform/bundle/MainBundleInfo.h"
#include "platform/desktop/QuitSignals.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/log/Log.h"

#ifndef ORVANE_INSTALL_BINDIR
#define ORVANE_INSTALL_BINDIR "/usr/local/bin"
#endif

namespace {

// How long a quit may take before what still runs is cut off.
constexpr std::chrono::seconds quitLimit{5};

constexpr const char* kOrvaneUsage =
    "usage: orvane [--sign-in] [URL | FILE]...\n"
    "       orvane --help | --version\n"
    "Runs the Orvane tray application, or hands the URLs and files to the one already running.\n"
    "  --sign-in   start the browser sign-in when the launch finds no session\n"
    "environment: ORVANE_LOOPBACK_SERVICE=http://127.0.0.1:PORT uses a service on this machine\n";

// --help and --version answer before anything needs a display, a bus or a keyring.
std::optional<int> answerInformationOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      std::fputs(kOrvaneUsage, stdout);
      return 0;
    }
    if (argument == "--version") {
      std::printf("orvane %s\n", orvane::bundle::generated::kShortVersion);
      return 0;
    }
  }
  return std::nullopt;
}

class WebPageHandoff : public QObject {
  Q_OBJECT

 public slots:
  void open(const QUrl& url) { QProcess::startDetached(qEnvironmentVariable("BROWSER"), {url.toString(QUrl::FullyEncoded)}); }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane;
  if (const auto answered = answerInformationOption(argc, argv)) return *answered;
  std::optional<app::QuitDeadline> quitDeadline;  // armed once the event loop ends; outlives the rest
  QApplication application(argc, argv);
  application.setApplicationName("Orvane");
  application.setDesktopFileName("orvane");
  application.setQuitOnLastWindowClosed(false);
  const log::Logger logger("app.orvane.desktop", "launch");

  const QStringList arguments = application.arguments();
  const QList<QUrl> urls = desktop::urlsFromArguments(arguments.mid(1), QDir::currentPath());

  // A logout, a terminal's ^C or its closing quit as the Quit item does (heard once the event loop
  // runs), from before the socket a launch or a test waits for is there.
  desktop::QuitSignals quitSignals;
  QObject::connect(&quitSignals, &desktop::QuitSignals::quitRequested, &application, [&logger](int signalNumber) {
    logger.notice("orvane launch: quitting on signal " + std::to_string(signalNumber));
    QCoreApplication::quit();
  });

  desktop::SingleInstance instance;
  try {
    if (instance.claimOrForward(urls) == desktop::SingleInstance::Role::forwarded) {
      logger.notice("orvane launch: handed over to the running Orvane");
      return 0;
    }
  } catch (const desktop::SingleInstanceError& error) {
    logger.error(std::string("orvane launch: cannot start: ") + error.what());
    std::fprintf(stderr, "orvane: %s\n", error.what());
    return 1;
  }

  // Offscreen Qt opens no web pages itself: hand them to $BROWSER, as xdg-open would.
  WebPageHandoff handoff;
  if (QGuiApplication::platformName() == "offscreen" && qEnvironmentVariableIsSet("BROWSER")) {
    QDesktopServices::setUrlHandler("http", &handoff, "open");
    QDesktopServices::setUrlHandler("https", &handoff, "open");
  }

  app::AppDelegate::Config config;
  try {
    if (auto loopback = loopbackEnvironment(std::getenv(loopbackServiceVariable))) config.environment = *loopback;
  } catch (const LoopbackServiceError& error) {
    logger.error(std::string("orvane launch: cannot start: ") + error.what());
    std::fprintf(stderr, "orvane: %s\n", error.what());
    return 1;
  }
  config.executable = QCoreApplication::applicationFilePath().toStdString();
  config.installedBinDir = ORVANE_INSTALL_BINDIR;
  config.updateFeedURL = bundle::generated::kUpdateFeedURL;
  config.version = bundle::generated::kShortVersion;
  config.launchedAsLoginItem = app::isLaunchedAsLoginItem(arguments);
  auto delegate = std::make_unique<app::AppDelegate>(config);
  app::AppDelegate* running = delegate.get();

  // Queued: handling a URL may put up an alert, and no handler runs inside the connection's own.
  QObject::connect(
      &instance, &desktop::SingleInstance::urlsReceived, running,
      [running](const QList<QUrl>& forwarded) { running->handleOpenURLs(forwarded); }, Qt::QueuedConnection);
  QObject::connect(
      &instance, &desktop::SingleInstance::reopenRequested, running,
      [running] { running->applicationShouldHandleReopen(); }, Qt::QueuedConnection);

  running->handleOpenURLs(urls);
  running->applicationDidFinishLaunching();
  // For runs without a display: start the browser sign-in once the launch found no session.
  if (arguments.contains("--sign-in")) {
    QFuture<void> launched = running->launchTask();
    thenOn(launched, running, [running] {
      if (!running->appState()->isSignedIn()) running->statusItemController()->authCoordinator().signIn();
    });
  }
  logger.notice("orvane launch: running");
  const int status = application.exec();

  // Quitting. A later launch now waits for this process to end rather than start beside it.
  instance.stopListening();
  quitDeadline.emplace(quitLimit, logger);
  delegate.reset();  // stores the queued writes
  // Workers still running hold this process's claim until they end, or until the deadline.
  QThreadPool::globalInstance()->waitForDone();
  logger.notice("orvane launch: quit");
  return status;
}

#include "main.moc"
