/*
 * Each builder copies the path and adds one part, leaving a shared base unchanged. appendedTo adds
 * the parts in order, each id as one encoded component.
 */
#include "kit/client/APIPath.h"

namespace orvane {

APIPath APIPath::segment(std::string_view id) const {
  APIPath out = *this;
  out.parts_.push_back({std::string(id), true});
  return out;
}

APIPath APIPath::then(std::string_view fixed) const {
  APIPath out = *this;
  out.parts_.push_back({std::string(fixed), false});
  return out;
}

url::URL APIPath::appendedTo(const url::URL& base) const {
  url::URL out = base;
  for (const Part& part : parts_) out = part.isId ? out.appendingPathComponent(part.text) : out.appendingPath(part.text);
  return out;
}

}  // namespace orvane
