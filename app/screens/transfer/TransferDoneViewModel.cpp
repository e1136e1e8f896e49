/*
 * Answers the done screen's properties from the transfer model found through model(), each with a
 * fallback when there is no model, and owns a CopyConfirmation whose shown state drives the toast.
 */
#include "app/screens/transfer/TransferDoneViewModel.h"

#include "app/transfer/TransferModel.h"

namespace orvane::app::transfer_screens {

TransferDoneViewModel::TransferDoneViewModel(QObject* parent) : TransferViewModelBase(parent) {
  setClock(AppClock::system());
}

// Replacing the clock replaces the confirmation, so a toast already showing is dropped with the
// old one.
void TransferDoneViewModel::setClock(std::shared_ptr<AppClock> clock) {
  copied_ = std::make_unique<panel::CopyConfirmation>(std::move(clock));
  connect(copied_.get(), &panel::CopyConfirmation::shownIdChanged, this, &TransferDoneViewModel::showsToastChanged);
}

QString TransferDoneViewModel::linkText() const { return hasLink() ? model()->shareURLText() : QStringLiteral("\u2014"); }
bool TransferDoneViewModel::hasLink() const { return model() && model()->shareURL(); }
bool TransferDoneViewModel::showsWarning() const { return model() && model()->unprotectedLinkWarning(); }
QString TransferDoneViewModel::warningText() const {
  return model() ? model()->unprotectedLinkWarningText() : QString();
}
bool TransferDoneViewModel::showsCopiedLine() const { return !showsWarning() && model() && model()->linkCopied(); }
QString TransferDoneViewModel::hintText() const {
  return showsWarning() || !model() ? QString() : model()->optionsUpgradeHintText();
}

void TransferDoneViewModel::copy() {
  // The toast shows only when copyShareURL reports success.
  if (!model() || !model()->copyShareURL()) return;
  copied_->show(QStringLiteral("link"));
}

// Appends under the existing path: "/app" becomes "/app/settings/transfers" and an empty path
// becomes "/settings/transfers"; the rest of the URL stays as it is.
QUrl TransferDoneViewModel::manageURL(const QUrl& webBaseURL) {
  QUrl url = webBaseURL;
  QString path = url.path();
  if (!path.endsWith('/')) path += '/';
  url.setPath(path + QStringLiteral("settings/transfers"));
  return url;
}

void TransferDoneViewModel::back() {
  if (model()) model()->closeFinishedDraft();
}

}  // namespace orvane::app::transfer_screens
