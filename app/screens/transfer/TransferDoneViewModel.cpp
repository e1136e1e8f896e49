#include "app/screens/transfer/TransferDoneViewModel.h"

#include "app/transfer/TransferModel.h"

namespace orvane::app::transfer_screens {

namespace {

constexpr auto toastHideDelay = std::chrono::milliseconds(1400);

}  // namespace

TransferDoneViewModel::TransferDoneViewModel(QObject* parent)
    : TransferViewModelBase(parent), clock_(AppClock::system()) {}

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
  if (!model() || !model()->copyShareURL()) return;
  hideToast_.reset();
  setShowsToast(true);
  hideToast_ = clock_->startTimer(toastHideDelay, [this] { setShowsToast(false); });
}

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

void TransferDoneViewModel::setShowsToast(bool value) {
  if (showsToast_ == value) return;
  showsToast_ = value;
  emit showsToastChanged();
}

}  // namespace orvane::app::transfer_screens
