#pragma once

// A record lists its fields once, in declared order, as a static `fields()` table of (key, member)
// pairs. Decoding, encoding, row mapping and equality all walk that one table, so a record's keys,
// order and comparison can never drift apart.

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::record {

template <class Record, class Member>
struct Field {
  using RecordType = Record;
  using MemberType = Member;
  std::string_view key;
  Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
  return {key, member};
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool isOptional = IsOptional<T>::value;

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
inline constexpr bool isVector = IsVector<T>::value;

template <class T>
concept HasFields = requires { T::fields(); };

// Calls f(field) for every field of T, in declared order.
template <HasFields T, class F>
constexpr void forEachField(F&& f) {
  std::apply([&](const auto&... fields) { (f(fields), ...); }, T::fields());
}

}  // namespace orvane::record
