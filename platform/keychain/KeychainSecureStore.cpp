/*
 * Keeps string-keyed secrets in the desktop Secret Service through libsecret's synchronous API.
 * Each public operation first builds the item's attributes from the store's service, the key and
 * the optional access group. It then opens a service connection and searches, keeping only items
 * whose attributes equal that set exactly. set rewrites every exact match, or creates one item in
 * the default collection when there is none, creating and unlocking that collection if needed; get
 * reads the first match's secret, and remove deletes every match. Glib objects are held in
 * unique_ptrs with matching release functors, and every libsecret failure becomes a KeychainError.
 */
#include "platform/keychain/KeychainSecureStore.h"
#include "platform/keychain/SecretBytes.h"

// glib stays in this file: its `signals` member clashes with Qt's keyword macro elsewhere.
#include <libsecret/secret.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::keychain {
namespace {

// Attribute text must be UTF-8 without NULs to cross D-Bus; anything else is the caller's mistake.
constexpr int kInvalidParameterStatus = -50;
// libsecret failed without saying why.
constexpr int kUnknownFailureStatus = -1;

// Items stored with a schema also carry this attribute holding the schema's name; matchesExactly
// skips it, so it never counts as an extra attribute.
constexpr std::string_view kSchemaNameAttribute = "xdg:schema";

// With no flags set, searches made with this schema also require the schema name, so items stored
// under other schema names are not found.
SecretSchema makeItemSchema() {
  SecretSchema schema{};  // zeroed: the attribute list ends at the first unnamed entry
  schema.name = "app.orvane.desktop";
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[2] = {"accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// Built once on first use; the function-local static makes that initialization thread-safe and
// keeps the schema passed to libsecret alive for the whole process.
const SecretSchema& itemSchema() {
  static const SecretSchema schema = makeItemSchema();
  return schema;
}

// These release functors back the unique_ptr aliases below, each calling the glib or libsecret
// function that drops a reference or frees the object; ItemListFree also unrefs every item in the
// list before freeing it.
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using ItemPtr = std::unique_ptr<SecretItem, GObjectUnref>;
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// Takes ownership of error, which may be null when libsecret reported failure without one.
[[noreturn]] void throwKeychainError(GError* error) {
  // Taking ownership first frees the GError on every throw below, after its message has been
  // copied into detail.
  std::unique_ptr<GError, GErrorFree> owned(error);
  if (error == nullptr) throw KeychainError(kUnknownFailureStatus, "libsecret: operation failed");
  // A zero domain together with a zero code gives no usable code, so it maps to the
  // unknown-failure status; otherwise the GError code becomes the status, e.g. code 2 gives status
  // 2.
  int status = (error->domain == 0 && error->code == 0) ? kUnknownFailureStatus : error->code;
  // Detail reads "<domain>: <message>", with "unknown" for a missing domain and nothing after the
  // colon when there is no message.
  std::string detail = error->domain != 0 ? g_quark_to_string(error->domain) : "unknown";
  detail += ": ";
  detail += error->message != nullptr ? error->message : "";
  throw KeychainError(status, std::move(detail));
}

void requireAttributeText(std::string_view name, const std::string& value) {
  // The explicit length makes g_utf8_validate check the whole string, so an embedded NUL fails the
  // check just as an invalid sequence does.
  if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
    throw KeychainError(kInvalidParameterStatus,
                        std::string(name) + " must be UTF-8 text without NUL characters");
  }
}

// The attributes that name one item. An item belongs to a store only when it carries exactly these:
// the Secret Service matches any item whose attributes include the query, so an item without an
// access group would otherwise also find, replace and delete the items that have one.
class ItemAttributes {
 public:
  // Throws KeychainError before any keyring call when service, account or access group fails the
  // text check; without an access group the item has only two attributes.
  ItemAttributes(const std::string& service, const std::string& account,
                 const std::optional<std::string>& accessGroup) {
    add("service", service);
    add("account", account);
    if (accessGroup) add("accessGroup", *accessGroup);
  }

  // Borrows the strings held here; keep this object alive while the table is in use.
  HashTablePtr table() const {
    // The table has no destroy functions, so it neither copies nor frees its keys and values; they
    // point into values_.
    HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto& [name, value] : values_) {
      g_hash_table_insert(table.get(), const_cast<char*>(name.c_str()),
                          const_cast<char*>(value.c_str()));
    }
    return table;
  }

  // Any attribute name outside values_, or any differing value, rejects the item at once; the
  // count then proves every wanted attribute was present. Example: wanting service and account, an
  // item with service, account and accessGroup fails on accessGroup, and an item with only service
  // ends with matched 1 of 2.
  bool matchesExactly(SecretItem* item) const {
    // The returned table is a new reference released on return; a null table means no match.
    HashTablePtr attributes(secret_item_get_attributes(item));
    if (!attributes) return false;
    std::size_t matched = 0;
    GHashTableIter iterator;
    gpointer name = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iterator, attributes.get());
    while (g_hash_table_iter_next(&iterator, &name, &value)) {
      std::string_view attributeName = static_cast<const char*>(name);
      if (attributeName == kSchemaNameAttribute) continue;
      auto wanted = values_.find(attributeName);
      if (wanted == values_.end() || wanted->second != static_cast<const char*>(value)) return false;
      ++matched;
    }
    return matched == values_.size();
  }

 private:
  void add(std::string_view name, const std::string& value) {
    requireAttributeText(name, value);
    // emplace keeps the first value for a name, but the constructor adds each name only once.
    values_.emplace(std::string(name), value);
  }

  // std::less<> lets find take the string_view from the attribute walk without building a
  // std::string.
  std::map<std::string, std::string, std::less<>> values_;
};

ServicePtr connectToService() {
  GError* error = nullptr;
  // An open session is needed before secrets can be read or written over the connection.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) throwKeychainError(error);
  return ServicePtr(service);
}

// The search returns every item whose attributes include the query, and only exact matches are
// kept. SECRET_SEARCH_ALL returns all matches rather than one, and SECRET_SEARCH_UNLOCK asks the
// service to unlock locked items.
std::vector<ItemPtr> findItems(SecretService* service, const ItemAttributes& attributes) {
  HashTablePtr query = attributes.table();
  GError* error = nullptr;
  ItemListPtr found(secret_service_search_sync(
      service, &itemSchema(), query.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error));
  // Failure is judged by error rather than by a null list, because an empty result is also a null
  // list.
  if (error != nullptr) throwKeychainError(error);

  std::vector<ItemPtr> items;
  for (GList* node = found.get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    // Each kept item takes its own reference, because the list's deleter unrefs every item in the
    // list when found is destroyed.
    if (attributes.matchesExactly(item)) items.emplace_back(SECRET_ITEM(g_object_ref(item)));
  }
  return items;
}

CollectionPtr unlockedDefaultCollection(SecretService* service) {
  GError* error = nullptr;
  CollectionPtr collection(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  // A lookup error throws, while a missing alias with no error falls through to creating the
  // collection.
  if (error != nullptr) throwKeychainError(error);
  if (!collection) {
    // A fresh keyring may have no default collection yet; create it as libsecret's own store does.
    collection.reset(secret_collection_create_sync(service, "Default keyring",
                                                   SECRET_COLLECTION_DEFAULT,
                                                   SECRET_COLLECTION_CREATE_NONE, nullptr, &error));
    if (!collection) throwKeychainError(error);
  }
  if (secret_collection_get_locked(collection.get())) {
    // The unlock call takes a GList of objects; a single stack node holding the collection serves
    // without allocating a list.
    GList only = {collection.get(), nullptr, nullptr};
    secret_service_unlock_sync(service, &only, nullptr, nullptr, &error);
    if (error != nullptr) throwKeychainError(error);
  }
  return collection;
}

SecretValuePtr secretValue(const std::string& data) {
  // The length comes from data.size(), so NULs and non-text bytes are kept.
  return SecretValuePtr(secret_value_new(data.data(), static_cast<gssize>(data.size()),
                                         "application/octet-stream"));
}

}  // namespace

std::optional<std::string> secretBytes(SecretValue* value) {
  if (value == nullptr) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // A null value gives nullopt, while a value with no bytes gives an empty string: a null byte
  // pointer forces the length to zero.
  return std::string(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
}

KeychainSecureStore::KeychainSecureStore(std::string service,
                                         std::optional<std::string> accessGroup)
    : service_(std::move(service)), accessGroup_(std::move(accessGroup)) {}

void KeychainSecureStore::set(const std::string& data, const std::string& key) {
  // Attributes are built before connecting, so invalid text throws without touching the keyring.
  ItemAttributes attributes(service_, key, accessGroup_);
  ServicePtr service = connectToService();
  SecretValuePtr value = secretValue(data);
  GError* error = nullptr;

  // Overwrite in place: a failed write leaves the previous value where it was.
  std::vector<ItemPtr> existing = findItems(service.get(), attributes);
  // Every exact match is rewritten, so all items under the key end up holding the new value; the
  // first failure throws and leaves later items as they were.
  for (const ItemPtr& item : existing) {
    if (!secret_item_set_secret_sync(item.get(), value.get(), nullptr, &error)) {
      throwKeychainError(error);
    }
  }
  // Creation is reached only when no item matched.
  if (!existing.empty()) return;

  // Created without "replace": the service would replace any item whose attributes include ours.
  CollectionPtr collection = unlockedDefaultCollection(service.get());
  HashTablePtr table = attributes.table();
  // The label is the item's visible name and shows the key in parentheses.
  std::string label = "Orvane (" + key + ")";
  // The attribute table borrows from attributes, which lives until the end of this call.
  ItemPtr created(secret_item_create_sync(collection.get(), &itemSchema(), table.get(),
                                          label.c_str(), value.get(), SECRET_ITEM_CREATE_NONE,
                                          nullptr, &error));
  if (!created) throwKeychainError(error);
}

std::optional<std::string> KeychainSecureStore::get(const std::string& key) {
  ItemAttributes attributes(service_, key, accessGroup_);
  ServicePtr service = connectToService();
  std::vector<ItemPtr> items = findItems(service.get(), attributes);
  // No exact match means nothing is stored, which is not an error.
  if (items.empty()) return std::nullopt;

  // When several items match, only the first one found is read.
  SecretItem* item = items.front().get();
  GError* error = nullptr;
  // The secret is loaded explicitly because the search did not ask for secrets to be loaded.
  if (!secret_item_load_secret_sync(item, nullptr, &error)) throwKeychainError(error);
  // The new reference is released after secretBytes has copied the bytes into the returned string.
  SecretValuePtr value(secret_item_get_secret(item));
  return secretBytes(value.get());
}

void KeychainSecureStore::remove(const std::string& key) {
  ItemAttributes attributes(service_, key, accessGroup_);
  ServicePtr service = connectToService();
  // With no match the loop does nothing and removal succeeds; the first failed delete throws and
  // leaves later matches in place.
  for (const ItemPtr& item : findItems(service.get(), attributes)) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(item.get(), nullptr, &error)) throwKeychainError(error);
  }
}

}  // namespace orvane::keychain
