/*
 * Checks errnoFor, which maps a captured exception to an errno value, and isUnreachable. Each case
 * wraps one error family (FileProviderError, CocoaError, URLError, HostError, or something else)
 * in an exception_ptr. A null pointer maps to 0, while an unmatched exception or a thrown
 * non-exception value maps to EIO.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/fileprovider/CocoaError.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/host/ErrnoMapping.h"
#include "platform/fileprovider/host/HostError.h"
#include "platform/http/URLError.h"

namespace orvane::fileprovider::host {
namespace {

// Wraps any value in an exception_ptr to keep the table rows short.
template <typename E>
std::exception_ptr error(E e) {
  return std::make_exception_ptr(std::move(e));
}

TEST(ErrnoMapping, EveryAnswerHasItsErrno) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    int expected;
  };
  // The rows cover the network-related URL kinds, with timedOut kept apart from the unreachable
  // ones, and rows that share an errno across families, such as EACCES for notAuthenticated and
  // for fileWriteNoPermission.
  const Case cases[] = {
      {"no error", nullptr, 0},
      {"noSuchItem", error(FileProviderError::noSuchItem()), ENOENT},
      {"notAuthenticated", error(FileProviderError::notAuthenticated()), EACCES},
      {"no permission", error(CocoaError(CocoaError::Kind::fileWriteNoPermission)), EACCES},
      {"insufficientQuota", error(FileProviderError::insufficientQuota()), ENOSPC},
      {"serverUnreachable", error(FileProviderError::serverUnreachable()), ENETUNREACH},
      {"cannot connect", error(http::URLError(http::URLError::cannotConnectToHost, "refused")), ENETUNREACH},
      {"not connected", error(http::URLError(http::URLError::notConnectedToInternet, "down")), ENETUNREACH},
      {"connection lost", error(http::URLError(http::URLError::networkConnectionLost, "reset")), ENETUNREACH},
      {"timed out", error(http::URLError(http::URLError::timedOut, "slow")), ETIMEDOUT},
      {"host limit", error(HostError(HostError::Kind::namespaceTimedOut, "60 s")), ETIMEDOUT},
      {"invalid name", error(CocoaError(CocoaError::Kind::fileWriteInvalidFileName)), EINVAL},
      {"unsupported", error(CocoaError(CocoaError::Kind::featureUnsupported)), EPERM},
      {"cancelled", error(CocoaError(CocoaError::Kind::userCancelled)), EINTR},
      {"name taken", error(HostError(HostError::Kind::nameTaken, "a.txt")), EEXIST},
      {"excluded", error(FileProviderError::excludedFromSync()), EIO},
      {"cannot synchronize", error(FileProviderError::cannotSynchronize()), EIO},
      {"bad server answer", error(http::URLError(http::URLError::badServerResponse, "junk")), EIO},
      {"write unknown", error(CocoaError(CocoaError::Kind::fileWriteUnknown)), EIO},
      {"anything else", error(std::runtime_error("disk")), EIO},
      {"not an exception", std::make_exception_ptr(42), EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errnoFor(c.error), c.expected);
    // isUnreachable must be true exactly for the rows expecting ENETUNREACH. For example, a URL
    // timedOut (ETIMEDOUT) is not unreachable, but cannotConnectToHost is.
    EXPECT_EQ(isUnreachable(c.error), c.expected == ENETUNREACH);
  }
}

}  // namespace
}  // namespace orvane::fileprovider::host
