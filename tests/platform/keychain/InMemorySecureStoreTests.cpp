/*
 * Checks InMemorySecureStore as a byte store keyed by account. set takes the value first and the
 * key second, values may hold any bytes or be empty, remove can be repeated, and concurrent
 * writers on distinct keys lose nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/keychain/SecureStore.h"

using orvane::keychain::InMemorySecureStore;
using namespace std::string_literals;

TEST(InMemorySecureStore, StoresReplacesAndRemovesBytes) {
  InMemorySecureStore store;
  EXPECT_EQ(store.get("token"), std::nullopt);

  store.set("first", "token");
  // The s suffix keeps the embedded NUL and the bytes after it, so the store must keep the full
  // length. This call also replaces the first value under token.
  store.set("\xff\x00second"s, "token");
  store.set("", "empty");
  EXPECT_EQ(store.get("token"), "\xff\x00second"s);
  EXPECT_EQ(store.get("empty"), "");

  // A second remove of a key that is already gone is not an error, and it leaves other keys alone.
  store.remove("token");
  store.remove("token");
  EXPECT_EQ(store.get("token"), std::nullopt);
  EXPECT_EQ(store.get("empty"), "");
}

// 8 writers each write 200 distinct keys and remove the odd rounds, so exactly the 800 even-round
// keys must remain.
TEST(InMemorySecureStore, KeepsEveryWriteFromConcurrentThreads) {
  InMemorySecureStore store;
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 8; ++writer) {
    writers.emplace_back([&store, writer] {
      for (int round = 0; round < 200; ++round) {
        std::string key = std::to_string(writer) + "/" + std::to_string(round);
        store.set(key, key);
        if (round % 2 == 1) store.remove(key);
      }
    });
  }
  for (auto& thread : writers) thread.join();

  for (int writer = 0; writer < 8; ++writer) {
    for (int round = 0; round < 200; ++round) {
      std::string key = std::to_string(writer) + "/" + std::to_string(round);
      EXPECT_EQ(store.get(key), round % 2 == 1 ? std::nullopt : std::optional(key)) << key;
    }
  }
}
