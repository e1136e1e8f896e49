#pragma once

// A fault of the extension under test that the test host caught: a completion that never came
// or came twice, a file it could not take over, a call to a domain it does not serve.

#include <exception>
#include <string>

namespace orvane::fileprovider::host {

class TestHostError : public std::exception {
 public:
  enum class Kind {
    completionMissing,  // a completion (or an enumeration's finish) did not come within the time limit
    completedTwice,     // a completion (or finish) came more than once
    fileNotTaken,       // the file a fetch handed over could not be moved into the host's folder
    unknownDomain,      // no extension runs for the domain
    notOffered,         // the extension does not offer custom actions or thumbnails
    endlessListing,     // an enumeration kept naming further pages (or more changes) past any sane count
  };
  TestHostError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
};

}  // namespace orvane::fileprovider::host
