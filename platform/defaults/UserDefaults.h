#pragma once

// User defaults: a suite of key -> JSON value pairs kept in one JSON object file, shared by both
// programs (see DefaultsFile.h for how reads and writes stay whole).
//
//   standard suite            <config dir>/orvane/defaults.json
//   application-group suite   <group container>/defaults.json
//
// Every read reads the file anew, since the other program may have written it. A JSON null reads as
// absent, and setting null removes the key. Bytes are kept as standard padded base64 text.
//
// A suite bound to a write-behind (writingBehind) makes its writes on the write-behind's thread and
// reads them back before they land (see WriteBehind.h); unbound, a write lands before it returns.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/defaults/DefaultsError.h"
#include "platform/defaults/WriteBehind.h"
#include "platform/json/JSON.h"

namespace orvane::defaults {

enum class ReadStatus { absent, wrongType, value };

// A typed read: nothing stored, something of another type stored, or the value.
template <class T>
struct Read {
  ReadStatus status = ReadStatus::absent;
  std::optional<T> value;  // set exactly when status is ReadStatus::value

  static Read absent() { return {}; }
  static Read wrongType() { return {ReadStatus::wrongType, std::nullopt}; }
  static Read of(T v) { return {ReadStatus::value, std::move(v)}; }
  bool operator==(const Read&) const = default;
};

using Bytes = std::vector<std::uint8_t>;

class UserDefaults {
 public:
  // The suite kept in file. An empty path is a suite with no location: it reads as empty and every
  // write fails with DefaultsError::Kind::noLocation.
  explicit UserDefaults(std::filesystem::path file);

  // The standard suite; without a config directory it has no location.
  static UserDefaults standard();
  // The suite of the application-group container at groupContainer.
  static UserDefaults suite(const std::filesystem::path& groupContainer);

  const std::filesystem::path& file() const { return file_; }
  // This suite with its writes made through writeBehind.
  UserDefaults writingBehind(std::shared_ptr<WriteBehind> writeBehind) const;

  // Reads never throw. A missing or corrupt file reads as empty.
  std::optional<json::Value> object(std::string_view key) const;
  Read<std::string> string(std::string_view key) const;
  // An array whose elements are all strings; any other element makes it wrongType.
  Read<std::vector<std::string>> stringList(std::string_view key) const;
  Read<Bytes> data(std::string_view key) const;
  Read<bool> boolean(std::string_view key) const;
  // An exact 64-bit integer ("4.0" counts; "4.5" and out-of-range numbers are wrongType).
  Read<std::int64_t> int64(std::string_view key) const;

  // Writes are read-modify-write of the whole file under the suite's lock; they throw DefaultsError.
  // Bound to a write-behind, they throw only what shows at once (no location, a value that cannot
  // be written as JSON); a failure when the write lands is the write-behind's log line.
  void set(std::string_view key, json::Value value) const;
  void setData(std::string_view key, const Bytes& bytes) const;
  void remove(std::string_view key) const;
  // Edits the whole object under the lock, for changes that must not interleave with another
  // writer's (a counter, or keys that change together). change must leave it an object; bound to a
  // write-behind, it is kept and may run more than once (WriteBehind::Change).
  void update(std::function<void(json::Value& object)> change) const;

 private:
  template <class T>
  Read<T> decoded(std::string_view key) const;

  std::filesystem::path file_;
  std::shared_ptr<WriteBehind> writeBehind_;  // none: writes land before they return
};

}  // namespace orvane::defaults
