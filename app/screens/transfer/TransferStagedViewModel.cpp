/*
 * Answers the staged screen's questions from the model reached through the base class, returning
 * neutral values whenever model() is null. Property reads recompute from the model on each call.
 * The only local state is the discard card flag and the password switch, which is tied to one
 * draft id. Every base changed signal runs followDraft, which drops the switch when the draft is
 * replaced and emits viewStateChanged, so properties notified by either signal stay current.
 * Actions check the same enabled getters the screen binds to before calling into the model.
 */
#include "app/screens/transfer/TransferStagedViewModel.h"

#include "app/screens/transfer/TransferScreenTexts.h"
#include "app/transfer/TransferModel.h"

namespace orvane::app::transfer_screens {

namespace {

QString stagedText(const std::string& text) { return QString::fromStdString(text); }

// False without a draft; otherwise compares the parsed state of the model's draft.
bool draftIn(const TransferModel& model, DraftState state) {
  return model.draft() && draftStateFromRaw(model.draft()->state) == state;
}

}  // namespace

TransferStagedViewModel::TransferStagedViewModel(QObject* parent) : TransferViewModelBase(parent) {
  connect(this, &TransferViewModelBase::changed, this, &TransferStagedViewModel::followDraft);
}

std::optional<std::string> TransferStagedViewModel::draftPassword() const {
  // Gives nothing without a model or draft, so callers treat both cases as no password.
  return model() && model()->draft() ? model()->draft()->password : std::nullopt;
}

void TransferStagedViewModel::followDraft() {
  // A new draft id, or the draft going away, turns the switch off, so one draft's choice does not
  // carry over to the next.
  const auto id = model() && model()->draft() ? std::optional(model()->draft()->id) : std::nullopt;
  if (id != switchDraftId_) {
    switchDraftId_ = id;
    switchedOn_ = false;
  }
  // Emitted even when nothing local changed, because passwordEnabled and passwordText read the
  // draft and notify only through viewStateChanged.
  emit viewStateChanged();
}

bool TransferStagedViewModel::passwordEnabled() const {
  // The three sources are ORed, so the switch alone cannot hide a stored or unreadable password.
  return switchedOn_ || draftPassword().has_value() || passwordNeeded();
}

QString TransferStagedViewModel::passwordText() const { return stagedText(draftPassword().value_or("")); }

bool TransferStagedViewModel::showsEmptyZone() const { return !model() || model()->items().empty(); }

QString TransferStagedViewModel::summary() const {
  if (!model()) return stagedText(summaryText(0, 0));
  return stagedText(summaryText(model()->items().size(), model()->totalBytes()));
}

QString TransferStagedViewModel::expiryText() const {
  const auto* m = model();
  // With no draft, the unset value gives the default "7 days".
  return stagedText(transfer_screens::expiryText(m && m->draft() ? m->draft()->expireDays : std::nullopt));
}

bool TransferStagedViewModel::expiryEnabled() const {
  const auto plan = model() ? model()->planForTarget() : std::nullopt;
  // An unknown plan disables the control, and so does an upload in progress.
  return plan && plan->transferExpiration && editable();
}

QStringList TransferStagedViewModel::hints() const {
  QStringList list;
  if (!model()) return list;
  for (const auto& hint : transfer_screens::hints(model()->planForTarget(), model()->optionsUpgradeHint()))
    list << stagedText(hint);
  return list;
}

bool TransferStagedViewModel::showsOfflineNote() const {
  return model() && draftIn(*model(), DraftState::queuedOffline);
}

bool TransferStagedViewModel::createEnabled() const {
  return model() && !model()->items().empty() && !model()->uploading() && !model()->passwordUnreadable();
}

bool TransferStagedViewModel::editable() const { return model() && !model()->uploading(); }

// Send-to appears only when there are at least two targets to choose from.
bool TransferStagedViewModel::showsSendTo() const { return model() && model()->availableTargets().size() >= 2; }

bool TransferStagedViewModel::sendToEnabled() const {
  // The target can change only while the draft is staged and nothing is uploading.
  return model() && draftIn(*model(), DraftState::staged) && !model()->uploading();
}

QString TransferStagedViewModel::sendToName() const { return transfer() ? transfer()->targetName() : QString(); }

bool TransferStagedViewModel::passwordAllowed() const {
  const auto plan = model() ? model()->planForTarget() : std::nullopt;
  return plan && plan->transferProtection && editable();
}

bool TransferStagedViewModel::passwordNeeded() const { return model() && model()->passwordUnreadable(); }

QString TransferStagedViewModel::largeTransferMessage() const {
  return summary() + QStringLiteral(" \u2014 this is a large transfer.");
}

QString TransferStagedViewModel::linkNote(const QUrl& webBaseURL) {
  // A URL with no host, such as a bare path, is shown in full instead.
  const QString host = webBaseURL.host().isEmpty() ? webBaseURL.toString() : webBaseURL.host();
  return stagedText(transfer_screens::linkNote(host.toStdString()));
}

void TransferStagedViewModel::back() {
  // Refused without a model or during an upload, so Back does nothing then.
  if (!model() || !editable()) return;
  if (!model()->items().empty()) {
    confirmingDiscard_ = true;
    emit viewStateChanged();
    return;
  }
  startDiscard();
}

void TransferStagedViewModel::confirmDiscard() {
  // The card closes before the checks, so a refused discard still hides it.
  confirmingDiscard_ = false;
  emit viewStateChanged();
  if (!model() || !editable()) return;
  startDiscard();
}

void TransferStagedViewModel::cancelDiscard() {
  confirmingDiscard_ = false;
  emit viewStateChanged();
}

void TransferStagedViewModel::pressExpiry() {
  if (!model() || !model()->draft() || !expiryEnabled()) return;
  const auto& draft = *model()->draft();
  // Keeps the password and moves the days one step: a draft at 30 becomes 90.
  model()->updateOptions(draft.password, nextExpiry(draft.expireDays));
}

void TransferStagedViewModel::pressSendTo() {
  if (!model() || !sendToEnabled()) return;
  // Starts from the resolved target's id; when nextTarget gives none, nothing changes.
  const auto current = model()->draft() ? std::optional(model()->resolvedTarget(*model()->draft()).id) : std::nullopt;
  if (const auto next = TransferModel::nextTarget(current, model()->availableTargets())) model()->selectTarget(*next);
}

void TransferStagedViewModel::readPassword() {
  // Syncs switchDraftId_ first, so a later followDraft for the same draft keeps the switch set
  // here.
  followDraft();
  switchedOn_ = draftPassword().has_value() || passwordNeeded();
  emit viewStateChanged();
}

void TransferStagedViewModel::pressPasswordSwitch() {
  if (!passwordAllowed()) return;
  // Going from off to on changes only the view.
  if (!passwordEnabled()) {
    // Nothing is stored until something is typed.
    switchedOn_ = true;
    emit viewStateChanged();
    return;
  }
  // Going from on to off clears the stored password; while the model still reports it unreadable,
  // passwordEnabled stays true.
  switchedOn_ = false;
  if (model()) model()->clearPassword();
  emit viewStateChanged();
}

QString TransferStagedViewModel::editPassword(const QString& text) {
  if (!passwordAllowed() || !model() || !model()->draft()) return passwordText();
  // Cut to 30 characters first: a 35-character entry keeps only its first 30.
  const QString kept = stagedText(cutPassword(text.toStdString()));
  switchedOn_ = true;
  // An emptied field clears the password but leaves the switch on, so the field stays open.
  if (kept.isEmpty()) {
    model()->clearPassword();
  } else {
    model()->updateOptions(kept.toStdString(), model()->draft()->expireDays);
  }
  emit viewStateChanged();
  // A refused edit returns the draft's current password unchanged, so the field reverts.
  return passwordText();
}

void TransferStagedViewModel::create() {
  // createEnabled is false without a model, so model() is set when send runs.
  if (createEnabled()) model()->send();
}

void TransferStagedViewModel::sendAnyway() {
  if (!model()) return;
  // Confirmation is cleared before the upload starts; unlike create, no enabled check runs here.
  model()->setNeedsConfirmation(false);
  model()->startUpload();
}

void TransferStagedViewModel::removeItem(const QString& id) {
  // editable is false without a model.
  if (editable()) model()->removeItem(id.toStdString());
}

void TransferStagedViewModel::stage(const QList<QUrl>& urls) {
  // Staging goes through transfer() rather than through the model.
  if (transfer() && editable()) transfer()->stage(urls);
}

}  // namespace orvane::app::transfer_screens
