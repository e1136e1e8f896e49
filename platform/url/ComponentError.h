#pragma once

// Refusals of the URL type's builders: a value that would move a URL to another host, port or
// path level than the caller named.

#include <exception>
#include <string>

namespace orvane::url {

class ComponentError : public std::exception {
 public:
  enum class Kind {
    notAHost,    // a host value holding what ends or changes a host ("@", "/", ":", a space, nothing)
    dotSegment,  // a path segment "." or "..", which URL handling removes with the segment before it
  };

  explicit ComponentError(Kind k) : kind(k) {}
  const char* what() const noexcept override {
    return kind == Kind::notAHost ? "not a host" : "a dot segment cannot be a path segment";
  }

  Kind kind;
};

}  // namespace orvane::url
