#include "kit/client/ChangeFeedRecords.h"

#include <cmath>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orvane {
namespace {

// Whether the payload holds a number that is not finite anywhere; such a payload cannot be
// written as JSON, so it never stands for a record. Walked without recursion.
bool holdsNonFiniteNumber(const JSONValue& root) {
  std::vector<const JSONValue*> pending{&root};
  while (!pending.empty()) {
    const JSONValue* v = pending.back();
    pending.pop_back();
    if (const auto* n = v->get<double>()) {
      if (!std::isfinite(*n)) return true;
    } else if (const auto* object = v->get<JSONValue::Object>()) {
      for (const auto& [key, member] : *object) pending.push_back(&member);
    } else if (const auto* array = v->get<JSONValue::Array>()) {
      for (const auto& element : *array) pending.push_back(&element);
    }
  }
  return false;
}

// One member under the JSON coder's rules for the member types these records use: a string is
// only a string, a number only a number, a boolean only true or false.
template <class T>
bool readMember(const JSONValue& v, T& out) {
  if constexpr (record::isOptional<T>) {
    if (v.isNull()) {
      out.reset();
      return true;
    }
    typename T::value_type value{};
    if (!readMember(v, value)) return false;
    out = std::move(value);
    return true;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, double> || std::is_same_v<T, bool>) {
    const T* value = v.get<T>();
    if (value == nullptr) return false;
    out = *value;
    return true;
  } else {
    static_assert(sizeof(T) == 0, "no payload mapping for this member type");
  }
}

// The payload read straight into the record, as decoding its JSON text would: a required member
// must be present and not null, an optional one that is missing or null is absent, other keys
// are ignored.
template <class Record>
std::optional<Record> redecode(const std::optional<JSONValue>& payload) {
  if (!payload) return std::nullopt;
  const auto* object = payload->get<JSONValue::Object>();
  if (object == nullptr || holdsNonFiniteNumber(*payload)) return std::nullopt;
  Record out{};
  bool decoded = true;
  record::forEachField<Record>([&](const auto& f) {
    if (!decoded) return;
    auto& member = out.*(f.member);
    using Member = std::remove_cvref_t<decltype(member)>;
    const auto it = object->find(std::string_view(f.key));
    if (it == object->end()) {
      decoded = record::isOptional<Member>;
    } else if (it->second.isNull() && !record::isOptional<Member>) {
      decoded = false;
    } else {
      decoded = readMember(it->second, member);
    }
  });
  if (!decoded) return std::nullopt;
  return out;
}

}  // namespace

std::optional<FileDTO> SyncFeedEventDTO::asFile() const { return redecode<FileDTO>(payload); }
std::optional<FolderDTO> SyncFeedEventDTO::asFolder() const { return redecode<FolderDTO>(payload); }
std::optional<WorkspaceDTO> SyncFeedEventDTO::asWorkspace() const { return redecode<WorkspaceDTO>(payload); }

}  // namespace orvane
