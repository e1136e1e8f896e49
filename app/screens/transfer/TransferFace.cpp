/*
 * Gives QML one flat object per TransferModel: each property reads straight from the model, each
 * invokable forwards to it, and the constructor relays the model's change signals to the face's
 * own notify signals, so the face keeps no copies of the model's values. of() reuses a face that
 * is already a direct child of the model, or else makes one parented to the model, so it is
 * destroyed with the model. The items, recents and targets helpers are built on the same model.
 */
#include "app/screens/transfer/TransferFace.h"

#include "app/transfer/TransferModel.h"

namespace orvane::app::transfer_screens {

namespace {

// An absent value reads as an empty string.
QString faceText(const std::optional<std::string>& value) {
  return value ? QString::fromStdString(*value) : QString();
}

}  // namespace

TransferFace* TransferFace::of(TransferModel& model) {
  // An empty name with direct children only matches any TransferFace directly under the model.
  if (auto* face = model.findChild<TransferFace*>(QString(), Qt::FindDirectChildrenOnly)) return face;
  return new TransferFace(model);
}

TransferFace::TransferFace(TransferModel& model)
    : QObject(&model), model_(model), items_(model, this), recents_(model, this), targets_(model, this) {
  using M = TransferModel;
  connect(&model_, &M::draftChanged, this, &TransferFace::draftChanged);
  // The target name depends on the draft, so a draft change also notifies the target; the
  // available targets, the plans and the default id below do the same.
  connect(&model_, &M::draftChanged, this, &TransferFace::targetChanged);
  connect(&model_, &M::itemsChanged, this, &TransferFace::itemsChanged);
  connect(&model_, &M::needsConfirmationChanged, this, &TransferFace::needsConfirmationChanged);
  connect(&model_, &M::canCancelChanged, this, &TransferFace::canCancelChanged);
  connect(&model_, &M::canSendChanged, this, &TransferFace::canSendChanged);
  // The upload task's change is relayed as uploadingChanged, since uploading() reads the model's
  // task state.
  connect(&model_, &M::uploadTaskChanged, this, &TransferFace::uploadingChanged);
  connect(&model_, &M::uploadedFractionChanged, this, &TransferFace::uploadedFractionChanged);
  connect(&model_, &M::currentItemIdChanged, this, &TransferFace::currentItemIdChanged);
  connect(&model_, &M::shareURLChanged, this, &TransferFace::shareURLChanged);
  connect(&model_, &M::linkCopiedChanged, this, &TransferFace::linkCopiedChanged);
  connect(&model_, &M::errorMessageChanged, this, &TransferFace::errorMessageChanged);
  connect(&model_, &M::optionsUpgradeHintChanged, this, &TransferFace::optionsUpgradeHintChanged);
  connect(&model_, &M::unprotectedLinkWarningChanged, this, &TransferFace::unprotectedLinkWarningChanged);
  connect(&model_, &M::passwordUnreadableChanged, this, &TransferFace::passwordUnreadableChanged);
  connect(&model_, &M::availableTargetsChanged, this, &TransferFace::targetChanged);
  connect(&model_, &M::planByQuivelChanged, this, &TransferFace::targetChanged);
  connect(&model_, &M::defaultTargetIdChanged, this, &TransferFace::targetChanged);
}

bool TransferFace::hasDraft() const { return model_.draft().has_value(); }
QString TransferFace::draftState() const {
  return model_.draft() ? QString::fromStdString(model_.draft()->state) : QString();
}
bool TransferFace::hasPassword() const { return model_.draft() && model_.draft()->password; }
QString TransferFace::password() const { return model_.draft() ? faceText(model_.draft()->password) : QString(); }
// 0 when there is no draft or it sets no expiry.
int TransferFace::expireDays() const {
  return model_.draft() && model_.draft()->expireDays ? static_cast<int>(*model_.draft()->expireDays) : 0;
}
int TransferFace::itemCount() const { return static_cast<int>(model_.items().size()); }
qint64 TransferFace::totalBytes() const { return model_.totalBytes(); }
bool TransferFace::needsConfirmation() const { return model_.needsConfirmation(); }
void TransferFace::setNeedsConfirmation(bool value) { model_.setNeedsConfirmation(value); }
bool TransferFace::canCancel() const { return model_.canCancel(); }
bool TransferFace::canSend() const { return model_.canSend(); }
bool TransferFace::uploading() const { return model_.uploading(); }
double TransferFace::uploadedFraction() const { return model_.uploadedFraction(); }
QString TransferFace::currentItemId() const { return model_.currentItemIdText(); }
QString TransferFace::shareURL() const { return model_.shareURLText(); }
bool TransferFace::linkCopied() const { return model_.linkCopied(); }
QString TransferFace::errorMessage() const { return model_.errorMessageText(); }
QString TransferFace::optionsUpgradeHint() const { return model_.optionsUpgradeHintText(); }
QString TransferFace::unprotectedLinkWarning() const { return model_.unprotectedLinkWarningText(); }
bool TransferFace::passwordUnreadable() const { return model_.passwordUnreadable(); }

QString TransferFace::targetName() const {
  // The draft's resolved target comes first; without a draft the default target is used, and
  // without either the name is empty.
  if (model_.draft()) return QString::fromStdString(model_.resolvedTarget(*model_.draft()).name);
  const auto fallback = model_.defaultTarget();
  return fallback ? QString::fromStdString(fallback->name) : QString();
}
bool TransferFace::planKnown() const { return model_.planForTarget().has_value(); }
// An unknown plan allows neither a password nor an expiration.
bool TransferFace::planAllowsPassword() const {
  const auto plan = model_.planForTarget();
  return plan && plan->transferProtection;
}
bool TransferFace::planAllowsExpiration() const {
  const auto plan = model_.planForTarget();
  return plan && plan->transferExpiration;
}

void TransferFace::send() { model_.send(); }
void TransferFace::startUpload() {
  // Confirmation is cleared before the upload starts.
  model_.setNeedsConfirmation(false);
  model_.startUpload();
}
void TransferFace::retry() { model_.retry(); }
void TransferFace::cancelSending() { model_.cancelSending(); }
void TransferFace::discard() { model_.discard(); }
void TransferFace::resetAfterDone() { model_.resetAfterDone(); }
void TransferFace::removeItem(const QString& id) { model_.removeItem(id.toStdString()); }
void TransferFace::stage(const QList<QUrl>& urls) {
  std::vector<std::filesystem::path> paths;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths.emplace_back(url.toLocalFile().toStdString());
  model_.stage(std::move(paths), TransferStageSource::panel);
}
void TransferFace::copyLink() { model_.copyShareURL(); }
void TransferFace::reloadTargets() { model_.reloadTargets(); }

}  // namespace orvane::app::transfer_screens
