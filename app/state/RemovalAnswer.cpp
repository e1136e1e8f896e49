/*
 * Decides whether a domain removal left the domain gone, treating a missing domain as gone, and
 * logs a failure or each recovery folder.
 */
#include "app/state/RemovalAnswer.h"

#include "app/state/AppStateLog.h"
#include "platform/fileprovider/FileProviderDomainsError.h"

namespace orvane::app::RemovalAnswer {

bool isUnknownDomain(const std::exception_ptr& error) {
  try {
    // Rethrowing is how the stored error's type is inspected; any other type counts as not
    // unknown.
    std::rethrow_exception(error);
  } catch (const fileprovider::FileProviderDomainsError& e) {
    return e.kind == fileprovider::FileProviderDomainsError::Kind::unknownDomain;
  } catch (...) {
    return false;
  }
}

bool letGo(const std::string& id, const Outcome<fileprovider::DomainRemoved>& answer) {
  if (!answer.ok()) {
    // An unknown domain is gone already and is let go without a failure line.
    if (isUnknownDomain(answer.error)) return true;
    syncLog().error("orvane sync: failed to remove File Provider domain " + id + ": " + log::errorText(answer.error));
    return false;
  }
  for (const auto& folder : answer.value->recoveryFolders)
    syncLog().notice("orvane sync: unsynced files of domain " + id + " were moved to " + folder.string());
  return true;
}

}  // namespace orvane::app::RemovalAnswer
