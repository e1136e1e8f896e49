#pragma once

// Any error as the system sees it: a domain and a code. Each family keeps its own domain, so a
// File Provider -1004 (server unreachable) and a URL -1004 (cannot connect to host) never mix.
// Errors of other families are named by their C++ type with code 0; a thrown value that is not
// a std::exception has the domain "unknown". Pure functions; any thread.

#include <exception>
#include <optional>
#include <string>

namespace orvane::fileprovider {

inline constexpr const char* fileProviderErrorDomain = "NSFileProviderErrorDomain";
inline constexpr const char* cocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* urlErrorDomain = "NSURLErrorDomain";

struct ErrorIdentity {
  std::string domain;
  int code = 0;
  friend bool operator==(const ErrorIdentity&, const ErrorIdentity&) = default;
};

// None for a null pointer (no error).
std::optional<ErrorIdentity> errorIdentity(const std::exception_ptr& error);

// The error's text as logged ("no error" for a null pointer).
std::string errorDescription(const std::exception_ptr& error);

}  // namespace orvane::fileprovider
