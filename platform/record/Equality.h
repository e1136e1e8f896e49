#pragma once

// Field-wise equality of records: strings compare as Unicode text (canonical equivalence, no
// case folding), doubles by IEEE equality (NaN never equal), an absent optional equals only an
// absent one, lists element by element.

#include <optional>
#include <string>
#include <vector>

#include "platform/record/Fields.h"
#include "platform/text/UnicodeText.h"

namespace orvane::record {

template <class T>
bool valueEqual(const T& a, const T& b);

template <HasFields T>
bool equal(const T& a, const T& b) {
  bool same = true;
  forEachField<T>([&](const auto& f) { same = same && valueEqual(a.*(f.member), b.*(f.member)); });
  return same;
}

template <class T>
bool valueEqual(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, std::string>) {
    return text::equal(a, b);
  } else if constexpr (isOptional<T>) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || valueEqual(*a, *b);
  } else if constexpr (isVector<T>) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!valueEqual(a[i], b[i])) return false;
    }
    return true;
  } else if constexpr (HasFields<T>) {
    return equal(a, b);
  } else {
    return a == b;
  }
}

}  // namespace orvane::record
