#pragma once

// A typed set of bit flags, so that item fields, capabilities and options of one kind never mix
// with another's. The raw value is the framework's bit pattern; unknown bits are kept as they are.

#include <cstdint>

namespace orvane::fileprovider {

template <typename Tag>
struct OptionSet {
  std::uint64_t rawValue = 0;

  constexpr OptionSet() = default;
  constexpr explicit OptionSet(std::uint64_t raw) : rawValue(raw) {}

  constexpr bool contains(OptionSet other) const { return (rawValue & other.rawValue) == other.rawValue; }
  constexpr bool empty() const { return rawValue == 0; }

  constexpr OptionSet operator|(OptionSet other) const { return OptionSet(rawValue | other.rawValue); }
  constexpr OptionSet operator&(OptionSet other) const { return OptionSet(rawValue & other.rawValue); }
  constexpr OptionSet& operator|=(OptionSet other) {
    rawValue |= other.rawValue;
    return *this;
  }
  friend constexpr bool operator==(OptionSet, OptionSet) = default;
};

}  // namespace orvane::fileprovider
