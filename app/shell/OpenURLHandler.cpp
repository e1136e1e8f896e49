#include "app/shell/OpenURLHandler.h"

#include "app/shell/OpenURLRoute.h"
#include "platform/log/Log.h"

namespace orvane::app {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

const log::Logger& placeholderLog() {
  static const log::Logger instance("app.orvane.desktop", "placeholder");
  return instance;
}

}  // namespace

OpenURLHandler::OpenURLHandler(desktop::BrowserOpener browser, std::shared_ptr<desktop::Alerts> alerts)
    : browser_(std::move(browser)), alerts_(std::move(alerts)) {}

void OpenURLHandler::handleOpenURLs(const QList<QUrl>& urls) {
  for (const QUrl& url : urls) {
    std::visit(Overloaded{
                   [](const IgnoredURL&) {},
                   [&](const TransferStagedURL&) {
                     if (targets_.showStagedTransfer) targets_.showStagedTransfer();
                   },
                   [&](const SignInCallbackURL& callback) {
                     if (targets_.finishSignIn) targets_.finishSignIn(callback.url);
                   },
                   [&](const OpenedFile& file) { openFile(file.path); },
               },
               routeOpenURL(url));
  }
}

void OpenURLHandler::openFile(const std::filesystem::path& file) {
  std::visit(Overloaded{
                 [](const NotAPlaceholder&) {},
                 [&](const OpenWebPage& page) { browser_.open(QUrl(QString::fromStdString(page.url))); },
                 [&](const ShowAlert& alert) { alerts_->show(alert.message, alert.informative); },
                 [](const LogOnly& line) { placeholderLog().notice(line.line); },
             },
             placeholderAction(file, targets_.canvasPage));
}

}  // namespace orvane::app
