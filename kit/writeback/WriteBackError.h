/*
 * Errors the write-back raises for an empty name, a request a workspace cannot take, an item
 * missing on the service and content that is too large. Two errors are equal when their kinds
 * match.
 */
#pragma once

#include <exception>

namespace orvane {

class WriteBackError : public std::exception {
 public:
  enum class Kind { invalidName, unsupported, itemNotFound, contentTooLarge };
  explicit WriteBackError(Kind k) : kind(k) {}
  const char* what() const noexcept override {
    switch (kind) {
      case Kind::invalidName: return "the name is empty";
      case Kind::unsupported: return "not possible for a workspace";
      case Kind::itemNotFound: return "the item is not on the service";
      case Kind::contentTooLarge: return "the content is too large";
    }
    // Reached only for a kind value outside the enumerators.
    return "write-back failed";
  }
  friend bool operator==(const WriteBackError& a, const WriteBackError& b) { return a.kind == b.kind; }

  Kind kind;
};

}  // namespace orvane
