/*
 * Routes each URL and applies its effect. Routes for the staged Transfer and the sign-in run at
 * once through the targets. Local files are read as placeholders on the worker pool and acted on
 * later on the main thread. A shared counter tracks the unfinished reads, so the returned future
 * ends after the last one.
 */
#include "app/shell/OpenURLHandler.h"

#include <QCoreApplication>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "app/shell/OpenURLRoute.h"
#include "app/state/AsyncSteps.h"
#include "platform/log/Log.h"

namespace orvane::app {
namespace {

// Lets std::visit take one lambda per variant alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

const log::Logger& placeholderLog() {
  static const log::Logger instance("app.orvane.desktop", "placeholder");
  return instance;
}

}  // namespace

OpenURLHandler::OpenURLHandler(desktop::BrowserOpener browser, std::shared_ptr<desktop::Alerts> alerts,
                               PlaceholderReader read)
    : browser_(std::move(browser)), alerts_(std::move(alerts)), read_(std::move(read)) {}

QFuture<void> OpenURLHandler::handleOpenURLs(const QList<QUrl>& urls) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  // Starts at 1 so the future cannot finish while the loop is still adding files. For example, two
  // files raise it to 3, and the loop's done() plus the two reads' dones bring it to 0 in any
  // order.
  auto unfinished = std::make_shared<int>(1);
  auto done = [promise, unfinished] {
    if (--*unfinished == 0) promise->finish();
  };
  for (const QUrl& url : urls) {
    std::visit(Overloaded{
                   [](const IgnoredURL&) {},
                   [&](const TransferStagedURL&) {
                     // Before setTargets the targets are empty, and the call is dropped.
                     if (targets_.showStagedTransfer) targets_.showStagedTransfer();
                   },
                   [&](const SignInCallbackURL& callback) {
                     if (targets_.finishSignIn) targets_.finishSignIn(callback.url);
                   },
                   [&](const OpenedFile& file) {
                     ++*unfinished;
                     openFile(file.path, done);
                   },
               },
               routeOpenURL(url));
  }
  done();
  return promise->future();
}

void OpenURLHandler::openFile(const std::filesystem::path& file, std::function<void()> done) {
  // The application object is the context: it outlives the handler, which `alive` stands for.
  QObject* const context = QCoreApplication::instance();
  // A weak copy of life_ that expires with the handler, so results that come back later do nothing
  // but still count down.
  const std::weak_ptr<int> alive = life_;
  const auto reading = QtConcurrent::run([read = read_, file] { return read(file); });
  whenEnded(reading, context, [this, alive, done, context, reading] {
    // done is still called here, so the future finishes even when nothing is done.
    if (alive.expired() || reading.isCanceled()) return done();
    const PlaceholderRead read = reading.result();
    if (const auto* action = std::get_if<PlaceholderAction>(&read)) {
      act(*action);
      return done();
    }
    // Any read that is not an action is a request for a canvas page.
    const auto wanted = std::get<CanvasPageWanted>(read);
    if (!targets_.canvasPage) {
      // Without a canvas lookup, the placeholder's own fallback action is used.
      act(wanted.fallback);
      return done();
    }
    auto found = [this, alive, done, wanted](std::optional<std::string> page) {
      if (!alive.expired()) act(canvasAction(wanted, page));
      done();
    };
    const auto page = targets_.canvasPage(wanted.fileId, wanted.quivelId);
    whenEnded(page, context, [page, found] {
      // A canceled lookup, or one with no result, counts as no page.
      found(page.isCanceled() || page.resultCount() == 0 ? std::nullopt : page.result());
    });
  });
}

// NotAPlaceholder has no effect, so an ordinary local file opened this way does nothing.
void OpenURLHandler::act(const PlaceholderAction& action) {
  std::visit(Overloaded{
                 [](const NotAPlaceholder&) {},
                 [&](const OpenWebPage& page) { browser_.open(QUrl(QString::fromStdString(page.url))); },
                 [&](const ShowAlert& alert) { alerts_->show(alert.message, alert.informative); },
                 [](const LogOnly& line) { placeholderLog().notice(line.line); },
             },
             action);
}

}  // namespace orvane::app
