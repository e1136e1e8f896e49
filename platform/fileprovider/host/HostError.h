#pragma once

// What the host itself decides about a file-system call before or instead of the extension's
// answer: a name the replica already holds, or a namespace call the extension left unanswered
// past the host's limit.

#include <exception>
#include <string>

namespace orvane::fileprovider::host {

class HostError : public std::exception {
 public:
  enum class Kind {
    nameTaken,           // the target name is already in the folder
    namespaceTimedOut,   // create, modify or delete got no answer within the host's limit
  };
  HostError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
};

}  // namespace orvane::fileprovider::host
