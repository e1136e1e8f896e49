/*
 * Keeps the kind, text and errno of a failed defaults write.
 */
#include "platform/defaults/DefaultsError.h"

namespace orvane::defaults {

DefaultsError::DefaultsError(Kind k, std::string d, int e) : kind(k), detail(std::move(d)), errorNumber(e) {}

}  // namespace orvane::defaults
