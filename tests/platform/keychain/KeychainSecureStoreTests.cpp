// Runs against a real Secret Service; run-with-secret-service.sh provides a private one.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/keychain/KeychainSecureStore.h"

using orvane::keychain::KeychainError;
using orvane::keychain::KeychainSecureStore;
using namespace std::string_literals;

namespace {

// One keychain item as libsecret reports it. objectPath identifies the item on the bus, so two
// reads can show whether a second set updated the item or made a new one.
struct StoredItem {
  std::string objectPath;
  std::string label;
  std::map<std::string, std::string> attributes;
};

// Everything in the keyring for one service, read past the store to see what it really wrote.
std::vector<StoredItem> storedItems(const std::string& service) {
  // The query matches only the service attribute, so it finds items of every account and access
  // group written under this service.
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  GError* error = nullptr;
  // SECRET_SEARCH_ALL returns every match rather than only the first.
  GList* found = secret_service_search_sync(nullptr, nullptr, query, SECRET_SEARCH_ALL, nullptr,
                                            &error);
  g_hash_table_unref(query);
  // A failed search is reported as a test failure, because the empty result alone would read as no
  // items.
  if (error != nullptr) {
    ADD_FAILURE() << "search failed: " << error->message;
    g_error_free(error);
    return {};
  }

  std::vector<StoredItem> items;
  for (GList* node = found; node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    StoredItem stored;
    stored.objectPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    // The label and attribute table are copies owned here, so they are freed once copied into
    // std::string values.
    gchar* label = secret_item_get_label(item);
    stored.label = label;
    g_free(label);
    GHashTable* attributes = secret_item_get_attributes(item);
    GHashTableIter iterator;
    gpointer name = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iterator, attributes);
    while (g_hash_table_iter_next(&iterator, &name, &value)) {
      stored.attributes.emplace(static_cast<const char*>(name), static_cast<const char*>(value));
    }
    g_hash_table_unref(attributes);
    items.push_back(std::move(stored));
  }
  // Frees the list and drops the reference held for each found item.
  g_list_free_full(found, g_object_unref);
  return items;
}

// Runs operation and returns the status of the KeychainError it throws, or nothing if it returns
// normally; other exceptions pass through.
std::optional<int> statusThrownBy(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const KeychainError& error) {
    return error.status;
  }
  return std::nullopt;
}

class SecretServiceKeychainTest : public ::testing::Test {
 protected:
  // Skips unless the variable marks a private Secret Service. Each test gets a service named after
  // it, so one test's search never sees another test's items.
  void SetUp() override {
    if (std::getenv("ORVANE_TEST_SECRET_SERVICE") == nullptr) {
      GTEST_SKIP() << "needs a private Secret Service: run through run-with-secret-service.sh";
    }
    service_ = "app.orvane.tests."s + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  std::string service_;
};

// Writer and reader are separate instances, so a value read back came from the keyring. After each
// remove, no item of the service is left.
TEST_F(SecretServiceKeychainTest, RoundTripsBytes) {
  const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"JSON text", R"({"accessToken":"a.b.c","refreshToken":"r"})"},
      {"bytes that are not UTF-8", "\xff\xfe\x00\x80\xc3("s},
      {"empty value", ""},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    KeychainSecureStore writer(service_, std::nullopt);
    writer.set(testCase.data, "credentials");

    KeychainSecureStore reader(service_, std::nullopt);
    EXPECT_EQ(reader.get("credentials"), testCase.data);
    reader.remove("credentials");
    EXPECT_EQ(writer.get("credentials"), std::nullopt);
  }
  EXPECT_TRUE(storedItems(service_).empty());
}

TEST_F(SecretServiceKeychainTest, MissingKeyReadsAsAbsentAndRemovesCleanly) {
  KeychainSecureStore store(service_, std::nullopt);
  EXPECT_EQ(store.get("never-stored"), std::nullopt);
  EXPECT_NO_THROW(store.remove("never-stored"));
}

// The unchanged object path shows that a second set rewrites the existing item. The label and the
// exactly three attributes show what an ungrouped item carries.
TEST_F(SecretServiceKeychainTest, SetTwiceOverwritesTheSameItem) {
  KeychainSecureStore store(service_, std::nullopt);
  store.set("old secret", "session");
  std::vector<StoredItem> before = storedItems(service_);
  ASSERT_EQ(before.size(), 1u);

  store.set("new secret", "session");
  std::vector<StoredItem> after = storedItems(service_);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].objectPath, before[0].objectPath);
  EXPECT_EQ(after[0].label, "Orvane (session)");
  EXPECT_EQ(after[0].attributes, (std::map<std::string, std::string>{
                                     {"service", service_},
                                     {"account", "session"},
                                     {"xdg:schema", "app.orvane.desktop"},
                                 }));
  EXPECT_EQ(KeychainSecureStore(service_, std::nullopt).get("session"), "new secret");
}

// Items differ only by an accessGroup attribute. A value in group.a is invisible to the ungrouped
// store and to group.b, and a remove from group.b, which holds nothing, leaves group.a's item
// alone.
TEST_F(SecretServiceKeychainTest, AccessGroupsKeepSeparateItems) {
  KeychainSecureStore ungrouped(service_, std::nullopt);
  KeychainSecureStore groupA(service_, "group.a");
  KeychainSecureStore groupB(service_, "group.b");

  groupA.set("in group a", "token");
  EXPECT_EQ(ungrouped.get("token"), std::nullopt);
  EXPECT_EQ(groupB.get("token"), std::nullopt);

  ungrouped.set("ungrouped", "token");
  ungrouped.set("ungrouped again", "token");
  EXPECT_EQ(groupA.get("token"), "in group a");
  EXPECT_EQ(ungrouped.get("token"), "ungrouped again");

  std::vector<StoredItem> items = storedItems(service_);
  ASSERT_EQ(items.size(), 2u);
  for (const StoredItem& item : items) {
    auto group = item.attributes.find("accessGroup");
    if (group != item.attributes.end()) {
      EXPECT_EQ(group->second, "group.a");
    }
  }
  // Exactly one of the two items has the attribute, so the ungrouped item stores none rather than
  // an empty one.
  EXPECT_NE(items[0].attributes.count("accessGroup"), items[1].attributes.count("accessGroup"));

  ungrouped.remove("token");
  EXPECT_EQ(ungrouped.get("token"), std::nullopt);
  EXPECT_EQ(groupA.get("token"), "in group a");

  groupB.remove("token");
  EXPECT_EQ(groupA.get("token"), "in group a");
  groupA.remove("token");
  EXPECT_TRUE(storedItems(service_).empty());
}

TEST_F(SecretServiceKeychainTest, KeysAreIndependent) {
  KeychainSecureStore store(service_, "group.a");
  store.set("one", "first");
  store.set("two", "second");
  store.set("two again", "second");
  EXPECT_EQ(store.get("first"), "one");

  store.remove("first");
  EXPECT_EQ(store.get("first"), std::nullopt);
  EXPECT_EQ(store.get("second"), "two again");
}

// -50 is the status KeychainError carries for an invalid parameter. Keys with a NUL or that are
// not UTF-8, and such a group, are refused by every operation, and the kept item stays the only
// one.
TEST_F(SecretServiceKeychainTest, RejectsNamesTheKeyringCannotCarry) {
  constexpr int invalidParameter = -50;
  KeychainSecureStore store(service_, std::nullopt);
  store.set("kept", "account");

  // A NUL would otherwise cut "account\0suffix" down to "account" and hit the wrong item.
  for (const std::string& key : {"account\0suffix"s, "\xff\xfe"s}) {
    EXPECT_EQ(statusThrownBy([&] { store.set("lost", key); }), invalidParameter);
    EXPECT_EQ(statusThrownBy([&] { store.get(key); }), invalidParameter);
    EXPECT_EQ(statusThrownBy([&] { store.remove(key); }), invalidParameter);
  }
  KeychainSecureStore badGroup(service_, "group\xff");
  EXPECT_EQ(statusThrownBy([&] { badGroup.set("lost", "account"); }), invalidParameter);

  EXPECT_EQ(store.get("account"), "kept");
  EXPECT_EQ(storedItems(service_).size(), 1u);
}

}  // namespace
