/*
 * Looks up a header in the order received, comparing names without regard to ASCII case.
 */
#include "testing/fakeservice/RecordedRequest.h"

#include <algorithm>
#include <cctype>

namespace orvane::testing {
namespace {

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  // The four-iterator std::equal is false when the lengths differ, so "Host" does not match
  // "Hostname".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [headerName, value] : headers) {
    if (equalIgnoringASCIICase(headerName, name)) return value;
  }
  return std::nullopt;
}

}  // namespace orvane::testing
