#pragma once

// How the application reads the system's answer to a domain removal: whether the domain is gone
// (then, and only then, its mirror rows may be wiped), with the log lines the answer calls for.
// A domain the system does not hold is gone as well: there is no folder left to empty.

#include <exception>
#include <string>

#include "app/state/AsyncSteps.h"
#include "platform/fileprovider/FileProviderDomains.h"

namespace orvane::app::RemovalAnswer {

// Logs a failure ("orvane sync: failed to remove File Provider domain <id>: <error>") or each
// recovery folder the removal named; true when the domain is gone.
bool letGo(const std::string& id, const Outcome<fileprovider::DomainRemoved>& answer);

// True when the error says the system holds no such domain.
bool isUnknownDomain(const std::exception_ptr& error);

}  // namespace orvane::app::RemovalAnswer
