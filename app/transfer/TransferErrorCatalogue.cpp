/*
 * Maps a failed run to user text and to a stored code. userMessage and errorCode rethrow the
 * exception_ptr to sort it by type: no session, a TransferError by kind, or anything else.
 * userMessageForCode goes back from a stored code to text by building a TransferError of each kind
 * and matching its code. Anything not recognised, a null error included, gets the
 * dropped-connection message picked by afterComplete, or the code "unknown".
 */
#include "app/transfer/TransferErrorCatalogue.h"

#include "kit/transfer/TransferError.h"

namespace orvane::app {

namespace {

constexpr const char* droppedBeforeComplete = "The connection dropped. Nothing was shared and no link was created.";
// After complete the Transfer exists on the service: never claim that nothing was shared.
constexpr const char* droppedAfterComplete = "The connection dropped before your link was ready.";

// For the names a and b, this gives "a, b"; an empty list gives "".
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

std::string message(const TransferError& error) {
  using K = TransferError::Kind;
  switch (error.kind) {
    case K::sourcesUnavailable:
      // With no names, the sentence ends without a colon.
      if (error.names.empty()) return "Some files could no longer be found.";
      return "Some files could no longer be found: " + joined(error.names) + ".";
    // An api error shows the service's own message when one came with it.
    case K::api: return error.payload.message.value_or("Something went wrong. Please try again.");
    case K::quotaExceeded: return "You've reached your transfer limit for this period.";
    case K::sizeExceeded: return "This transfer is larger than your plan allows.";
    case K::cancelled: return "The transfer was cancelled.";
    case K::zipFailed: return "We couldn't finish preparing your link. Nothing was shared.";
    case K::zipTimeout: return "Preparing your link is taking longer than expected.";
    case K::noAccessibleContent: return "None of the selected files could be found.";
    case K::planForbidsPassword: return "Password protection needs a plan upgrade.";
    case K::planForbidsExpiration: return "Custom expiration needs a plan upgrade.";
    case K::expirationAlreadyModified: return "The expiration was already set once and can't be changed again.";
  }
  // Reached only when kind matches none of the cases above.
  return droppedBeforeComplete;
}

std::string codeOf(const TransferError& error) {
  using K = TransferError::Kind;
  switch (error.kind) {
    case K::sourcesUnavailable: return "sources_unavailable";
    case K::api: return "api_error";
    case K::quotaExceeded: return "quota_exceeded";
    case K::sizeExceeded: return "size_exceeded";
    case K::cancelled: return "cancelled";
    case K::zipFailed: return "zip_failed";
    case K::zipTimeout: return "zip_timeout";
    case K::noAccessibleContent: return "no_accessible_content";
    case K::planForbidsPassword: return "plan_forbids_password";
    case K::planForbidsExpiration: return "plan_forbids_expiration";
    case K::expirationAlreadyModified: return "expiration_already_modified";
  }
  // Reached only for a kind outside the cases above, just as in message.
  return "unknown";
}

}  // namespace

std::string userMessage(const std::exception_ptr& error, bool afterComplete) {
  try {
    // Rethrowing is how the error is sorted by its type; a null pointer throws nothing and falls
    // to the default below.
    if (error) std::rethrow_exception(error);
  } catch (const NoSessionError&) {
    return "You're not connected to a Quivel yet.";
  } catch (const TransferError& e) {
    return message(e);
  } catch (...) {
  }
  return afterComplete ? droppedAfterComplete : droppedBeforeComplete;
}

std::string errorCode(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const NoSessionError&) {
    return "no_session";
  } catch (const TransferError& e) {
    return codeOf(e);
  } catch (...) {
  }
  return "unknown";
}

std::string userMessageForCode(const std::optional<std::string>& code, bool afterComplete) {
  using K = TransferError::Kind;
  // Goes through userMessage, so the no-session text is written in one place only.
  if (code == "no_session") return userMessage(std::make_exception_ptr(NoSessionError()), afterComplete);
  // The interrupted code belongs to no TransferError kind, so it is checked before the loop over
  // kinds.
  if (code == interruptedErrorCode) return interruptedMessage;
  // This list must cover every kind that codeOf names; a kind left out reads its stored code as a
  // dropped connection.
  for (const K kind : {K::sourcesUnavailable, K::api, K::quotaExceeded, K::sizeExceeded, K::cancelled, K::zipFailed,
                       K::zipTimeout, K::noAccessibleContent, K::planForbidsPassword, K::planForbidsExpiration,
                       K::expirationAlreadyModified}) {
    const TransferError error(kind);
    // A stored "zip_failed" matches on the sixth kind and gives that kind's text.
    if (code == codeOf(error)) return message(error);
  }
  // A missing code or an unknown one ends here, worded by whether the Transfer was already
  // complete.
  return afterComplete ? droppedAfterComplete : droppedBeforeComplete;
}

}  // namespace orvane::app
