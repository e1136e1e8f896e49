// After complete: the password and expiry within the target's plan, then the link.

#include "app/transfer/TransferErrorCatalogue.h"
#include "app/transfer/TransferModelInternal.h"
#include "kit/transfer/TransferError.h"
#include "kit/transfer/TransferLog.h"

namespace orvane::app {

namespace {

// Used as the options upgrade hint for the draft on screen, both when the known plan drops an
// option before sending and when the service refuses it.
constexpr const char* passwordHint = "Password protection needs a plan upgrade.";
constexpr const char* expirationHint = "Custom expiration needs a plan upgrade.";

// Gives the text set as the unprotected link warning; allApplied yields null, and waitForLink only
// calls this for other outcomes.
const char* warning(OptionsOutcome outcome) {
  switch (outcome) {
    case OptionsOutcome::passwordDropped:
      return "This link is not password protected. Your plan doesn't support it.";
    case OptionsOutcome::expirationDropped:
      return "This link couldn't get your requested expiration. Your plan doesn't support custom expiration, so "
             "the default expiration applies instead.";
    case OptionsOutcome::passwordUnconfirmed:
      return "We couldn't confirm the password for this link. It may not be password protected.";
    case OptionsOutcome::expirationUnconfirmed:
      return "We couldn't confirm the expiration for this link. The default expiration may apply.";
    case OptionsOutcome::allApplied: return nullptr;
  }
  // Reached only for a value outside the listed enumerators.
  return nullptr;
}

// Gives the kind of a TransferError; any other exception gives nullopt.
std::optional<TransferError::Kind> transferErrorKind(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TransferError& e) {
    return e.kind;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// Trims the draft's options to the plan cached for quivelId before sending. With no cached plan,
// both options go as drafted and the service decides.
QFuture<OptionsOutcome> TransferModel::applyOptionsAfterComplete(const TransferDraft& snapshot,
                                                                  const std::string& transferId,
                                                                  const std::string& quivelId,
                                                                  std::shared_ptr<const TransferServicing> service) {
  auto password = snapshot.password;
  auto expireDays = snapshot.expireDays;
  bool passwordDropped = false;
  bool expirationDropped = false;
  if (const auto plan = planByQuivel_.find(quivelId); plan != planByQuivel_.end()) {
    if (password && !plan->second.transferProtection) {
      password.reset();
      passwordDropped = true;
    }
    if (expireDays && !plan->second.transferExpiration) {
      expireDays.reset();
      expirationDropped = true;
    }
  }
  // The password drop takes precedence: if both are dropped, the outcome is passwordDropped and
  // the expiration drop is not reported.
  const auto planned = passwordDropped     ? OptionsOutcome::passwordDropped
                       : expirationDropped ? OptionsOutcome::expirationDropped
                                           : OptionsOutcome::allApplied;
  // A hint is about the draft on screen only.
  const auto draftId = snapshot.id;
  if (currentDraft(draftId)) {
    if (passwordDropped) {
      setOptionsUpgradeHint(std::string(passwordHint));
    } else if (expirationDropped) {
      setOptionsUpgradeHint(std::string(expirationHint));
    }
  }
  // With nothing left to send, no service call is made, and a future that has already finished
  // carries the planned outcome.
  if (!password && !expireDays) {
    QPromise<OptionsOutcome> ready;
    ready.start();
    ready.addResult(planned);
    ready.finish();
    return ready.future();
  }

  // Records whether the request carried a password, so an unexplained failure reports the option
  // that was actually at risk.
  const bool sentPassword = password.has_value();
  return offThreadOn(&runPool_, [service, transferId, quivelId, password, expireDays, stop = stop_.get_token()] {
           service->setOptions(transferId, quivelId, password, expireDays, stop);
         })
       | onOwner(guard_, [this, draftId, planned, passwordDropped, expirationDropped,
                          sentPassword](Outcome<std::monostate> outcome) {
        if (outcome.value) return planned;
        const auto kind = transferErrorKind(outcome.error);
        // The service's refusal overrides the plan check, for example when no plan was cached or
        // the cached plan is stale.
        if (kind == TransferError::Kind::planForbidsPassword) {
          if (currentDraft(draftId)) setOptionsUpgradeHint(std::string(passwordHint));
          return OptionsOutcome::passwordDropped;
        }
        if (kind == TransferError::Kind::planForbidsExpiration) {
          // The password was already dropped locally, so the outcome and the hint stay about the
          // password.
          if (passwordDropped) return OptionsOutcome::passwordDropped;
          if (currentDraft(draftId)) setOptionsUpgradeHint(std::string(expirationHint));
          return OptionsOutcome::expirationDropped;
        }
        transferLog().error("orvane transfer: setOptions failed after complete (link still valid): " +
                            log::errorText(outcome.error));
        // Something was already dropped by the plan, so the outcome and its warning stay as
        // planned. For example, with the password dropped and the call failing for another reason,
        // the outcome is still passwordDropped.
        if (passwordDropped || expirationDropped) return planned;
        // Not the plan: what holds on the service is unknown, so no upgrade is suggested.
        return sentPassword ? OptionsOutcome::passwordUnconfirmed : OptionsOutcome::expirationUnconfirmed;
      });
}

// Waits for the link off the main thread on runPool_. The follow-up on the main thread shows the
// link, then stores it with the done state.
QFuture<void> TransferModel::waitForLink(const TransferDraft& snapshot, const std::string& transferId,
                                         std::shared_ptr<const TransferServicing> service, bool copyLink,
                                         OptionsOutcome options) {
  const auto webBaseURL = webBaseURLProvider_();
  const auto username = resolvedTarget(snapshot).username;
  return offThreadOn(&runPool_, [service, transferId, webBaseURL, username, password = snapshot.password,
                                 stop = stop_.get_token()] {
           using namespace std::chrono_literals;
           return service->waitForZip(transferId, webBaseURL, username, password, 5s, 600s, stop);
         })
       | onOwner(guard_, [this, snapshot, webBaseURL, copyLink, options](Outcome<url::URL> outcome) {
        // Passing afterComplete true records failedPostComplete, and the transfer id is not
        // forgotten even if the service answers 404 or 410.
        if (!outcome.value) return recordFailure(outcome.error, true, snapshot.id);
        const auto& link = *outcome.value;
        if (currentDraft(snapshot.id)) {
          setShareURL(link);
          // The link is copied to the clipboard only when every option held. Otherwise the warning
          // is shown instead, so the user sees it before sharing the link.
          if (options == OptionsOutcome::allApplied) {
            if (copyLink && clipboard_) {
              clipboard_(link.string());
              setLinkCopied(true);
            }
          } else {
            setUnprotectedLinkWarning(std::string(warning(options)));
          }
        }
        // Written even when the draft is no longer on screen, so the stored row still ends as done
        // with its link.
        writeDraftState(snapshot.id, DraftState::done, std::nullopt, link.string(), std::nullopt);
        // A ready notification goes out only when every option was applied; a partial result
        // reaches the user only through the warning on screen.
        if (options != OptionsOutcome::allApplied) return;
        if (const auto notifier = notifierProvider_()) notifier->notifyTransferReady(link, manageURL(webBaseURL));
      });
}

// Returns false when there is no link yet or no clipboard is set.
bool TransferModel::copyShareURL() {
  if (!shareURL_ || !clipboard_) return false;
  clipboard_(shareURL_->string());
  setLinkCopied(true);
  return true;
}

}  // namespace orvane::app
