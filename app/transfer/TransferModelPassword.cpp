// Draft passwords live in the keyring, which may block or ask to be unlocked: they are read and
// written on the model's draft queue, never on the main thread. A draft taken from the database
// shows without its password until the read comes back.

#include "app/transfer/TransferModelInternal.h"
#include "kit/transfer/TransferLog.h"

namespace orvane::app {

void TransferModel::adoptStoredDraft(const TransferDraft& stored) {
  const bool sameDraft = draft_ && draft_->id == stored.id;
  auto adopted = stored;
  // The read password of the same draft stays while the new read runs.
  if (sameDraft) adopted.password = draft_->password;
  if (!uploadTask_ || uploadTask_->snapshot.id != stored.id) setCanCancel(false);
  setDraft(adopted);
  if (!sameDraft || passwordUnreadable_) loadPassword(stored.id);
}

QFuture<void> TransferModel::loadPassword(const std::string& draftId) {
  const auto database = databaseProvider_();
  if (!database) return finishedFuture();
  passwordDraftId_ = draftId;
  passwordLoading_ = true;
  setPasswordUnreadable(false);
  auto read = offThreadOn(&draftPool_, [database, draftId] { return database->draftPassword(draftId); })
              | onOwner(guard_, [this, draftId](Outcome<std::optional<std::string>> outcome) {
                  // Another draft's read, or the user set or cleared the password meanwhile.
                  if (passwordDraftId_ != draftId || !passwordLoading_) return;
                  passwordLoading_ = false;
                  if (const auto* current = currentDraft(draftId)) {
                    if (!outcome.value) {
                      transferLog().error("orvane transfer: the password of draft " + draftId +
                                          " cannot be read; it is not sent until it can: " +
                                          log::errorText(outcome.error));
                      setPasswordUnreadable(true);
                    } else {
                      auto next = *current;
                      next.password = *outcome.value;
                      setDraft(next);
                    }
                  }
                  runPasswordWaiters();
                });
  pendingPasswordRead_ = read;
  return read;
}

void TransferModel::whenPasswordKnown(std::function<void()> next) {
  if (!passwordLoading_) return next();
  passwordWaiters_.push_back(std::move(next));
}

void TransferModel::runPasswordWaiters() {
  auto waiters = std::exchange(passwordWaiters_, {});
  for (auto& waiter : waiters) waiter();
}

void TransferModel::forgetPasswordOf(const std::string& draftId) {
  offThreadOn(&draftPool_, [database = databaseProvider_(), draftId] {
    if (database) database->forgetDraftPassword(draftId);
  });
}

void TransferModel::reloadDraftPassword() {
  if (draft_) loadPassword(draft_->id);
}

void TransferModel::writeOptions(const std::optional<std::string>& password,
                                 const std::optional<std::int64_t>& expireDays, bool passwordGiven) {
  const auto database = databaseProvider_();
  if (!database || !draft_) return;
  const auto id = draft_->id;
  // While the stored password is not known, a call that brings none keeps it: only an explicit
  // clear removes a password the user cannot see.
  const bool unknown = passwordDraftId_ == id && (passwordLoading_ || passwordUnreadable_);
  const bool keepPassword = !password && !passwordGiven && unknown;
  if (!keepPassword && passwordDraftId_ == id) {
    const bool wasLoading = std::exchange(passwordLoading_, false);
    setPasswordUnreadable(false);
    if (wasLoading) QMetaObject::invokeMethod(this, [this] { runPasswordWaiters(); }, Qt::QueuedConnection);
  }
  pendingOptionsWrite_ = offThreadOn(&draftPool_, [database, id, password, expireDays, keepPassword] {
                          if (keepPassword) {
                            database->updateDraftExpiry(id, expireDays);
                          } else {
                            database->updateDraftOptions(id, password, expireDays);
                          }
                        });
  auto next = *draft_;
  if (!keepPassword) next.password = password;
  next.expireDays = expireDays;
  setDraft(next);
}

}  // namespace orvane::app
