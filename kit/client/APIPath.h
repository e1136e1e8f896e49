#pragma once

// A path relative to the API base URL, made of fixed text written in the code and of ids that
// arrive from the service or the user. Fixed text keeps its "/" separators; an id is always one
// segment, whatever it holds ("/" is encoded), and an id "." or ".." is refused when the URL is
// formed (url::ComponentError), before anything is sent: it would reach another route.

#include <string>
#include <string_view>
#include <vector>

#include "platform/url/URL.h"

namespace orvane {

class APIPath {
 public:
  // Implicit: a path of fixed text alone is written as a string ("sync/cursor").
  APIPath(const char* fixed) : APIPath(std::string(fixed)) {}
  APIPath(std::string fixed) { parts_.push_back({std::move(fixed), false}); }

  // This path, then one segment holding id.
  APIPath segment(std::string_view id) const;
  // This path, then fixed text ("upload/complete").
  APIPath then(std::string_view fixed) const;

  // base with this path appended; throws url::ComponentError for an id "." or "..".
  url::URL appendedTo(const url::URL& base) const;

 private:
  struct Part {
    std::string text;
    bool isId;
  };
  std::vector<Part> parts_;
};

}  // namespace orvane
