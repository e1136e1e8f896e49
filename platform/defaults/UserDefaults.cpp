/*
 * Typed access to one suite file. Every read goes through object(), which takes the whole object
 * from the write-behind when one is bound, queued changes applied, or straight from disk
 * otherwise; decoded turns the value into a Read<T>. Every write becomes a change function passed
 * to update, which either runs it under the file lock before returning or queues it on the
 * write-behind.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/container/Container.h"
#include "platform/defaults/Base64.h"
#include "platform/defaults/DefaultsFile.h"

namespace orvane::defaults {
namespace {
constexpr const char* suiteFileName = "defaults.json";
}  // namespace

// writeBehind_ starts empty, so a suite made here writes before it returns.
UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

UserDefaults UserDefaults::standard() {
  auto directory = container::standardDefaultsDirectory();
  // No directory gives an empty path, a suite with no location.
  return UserDefaults(directory ? *directory / suiteFileName : std::filesystem::path());
}

UserDefaults UserDefaults::suite(const std::filesystem::path& groupContainer) {
  return UserDefaults(groupContainer / suiteFileName);
}

UserDefaults UserDefaults::writingBehind(std::shared_ptr<WriteBehind> writeBehind) const {
  // A copy with the same file; the suite it came from stays unbound.
  UserDefaults bound = *this;
  bound.writeBehind_ = std::move(writeBehind);
  return bound;
}

std::optional<json::Value> UserDefaults::object(std::string_view key) const {
  if (file_.empty()) return std::nullopt;
  const json::Value all = writeBehind_ ? writeBehind_->read(file_) : file::readObject(file_);
  auto it = all.find(key);
  // A stored JSON null reads the same as a missing key.
  if (it == all.end() || it->is_null()) return std::nullopt;
  return *it;
}

template <class T>
Read<T> UserDefaults::decoded(std::string_view key) const {
  auto value = object(key);
  if (!value) return Read<T>::absent();
  try {
    // A value of another type becomes wrongType rather than an exception, so typed reads never
    // throw.
    return Read<T>::of(json::decode<T>(*value));
  } catch (const json::DecodingError&) {
    return Read<T>::wrongType();
  }
}

Read<std::string> UserDefaults::string(std::string_view key) const { return decoded<std::string>(key); }

Read<std::vector<std::string>> UserDefaults::stringList(std::string_view key) const {
  return decoded<std::vector<std::string>>(key);
}

Read<bool> UserDefaults::boolean(std::string_view key) const { return decoded<bool>(key); }

Read<std::int64_t> UserDefaults::int64(std::string_view key) const { return decoded<std::int64_t>(key); }

Read<Bytes> UserDefaults::data(std::string_view key) const {
  auto text = string(key);
  // absent and wrongType pass through unchanged; a string that is not canonical base64 then reads
  // as wrongType.
  if (text.status != ReadStatus::value) return {text.status, std::nullopt};
  auto bytes = base64::decode(*text.value);
  return bytes ? Read<Bytes>::of(std::move(*bytes)) : Read<Bytes>::wrongType();
}

void UserDefaults::set(std::string_view key, json::Value value) const {
  // Setting null removes the key, so a null is never stored.
  if (value.is_null()) return remove(key);
  // A value that cannot be written fails here, not later on another thread.
  try {
    (void)json::serialize(value);
  } catch (const json::EncodingError& e) {
    throw DefaultsError(DefaultsError::Kind::invalidValue, e.detail);
  }
  // The change owns copies of key and value, since under a write-behind it outlives this call and
  // may run more than once.
  update([key = std::string(key), value = std::move(value)](json::Value& all) { all[key] = value; });
}

void UserDefaults::setData(std::string_view key, const Bytes& bytes) const { set(key, base64::encode(bytes)); }

void UserDefaults::remove(std::string_view key) const {
  update([key = std::string(key)](json::Value& all) { all.erase(key); });
}

void UserDefaults::update(std::function<void(json::Value& object)> change) const {
  // Unbound, the write lands now; file::update itself rejects an empty path.
  if (!writeBehind_) return file::update(file_, change);
  // Checked here because enqueue needs a non-empty file, and otherwise the failure would only show
  // on the write-behind's thread.
  if (file_.empty()) throw DefaultsError(DefaultsError::Kind::noLocation, "no home directory for the defaults");
  writeBehind_->enqueue(file_, std::move(change));
}

}  // namespace orvane::defaults
