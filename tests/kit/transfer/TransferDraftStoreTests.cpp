/*
 * Tests the transfer-draft part of SyncDatabase. Drafts and their items live in two SQLite tables,
 * while each draft's password is kept apart in a SecureStore, under a key built from the draft id.
 * The tests cover the queries that pick active, resumable and due-offline drafts, item inserts
 * that succeed or fail as a whole, updates that keep or clear fields, deletes, age-based sweeps
 * and the staging of finder_action drafts. The password checks require that it never reaches the
 * file, is never touched while the file's write lock is held, is put back when a write fails and
 * is removed only after a batch commits. FlakySecureStore fails or counts secure-store calls, and
 * writeLocked probes the lock.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "../sync/DatabaseFixture.h"
#include "kit/sync/SyncDatabase.h"
#include "platform/keychain/SecureStore.h"
#include "platform/log/Log.h"

namespace orvane {
namespace {

using sqlite::Connection;
using sqlite::SQLiteError;
using Ids = std::vector<std::string>;

// The in-memory store, with writes that can be made to fail, or the whole keyring down; it counts
// the calls it gets.
class FlakySecureStore final : public keychain::SecureStore {
 public:
  // Throws before touching the inner store, so a refused set leaves the earlier secret in place.
  void set(const std::string& data, const std::string& key) override {
    called();
    if (failWrites || down) throw keychain::KeychainError(5, "the keyring refused");
    inner_.set(data, key);
  }
  std::optional<std::string> get(const std::string& key) override {
    called();
    // Reads fail only when the store is down; failWrites still lets reads through, so tests can
    // look at the old secret afterwards.
    if (down) throw keychain::KeychainError(5, "the keyring is locked");
    return inner_.get(key);
  }
  void remove(const std::string& key) override {
    called();
    if (failWrites || down) throw keychain::KeychainError(5, "the keyring refused");
    inner_.remove(key);
  }

  bool failWrites = false;
  bool down = false;
  // Counts every call, failed ones included, because called() runs before the failure check.
  int calls = 0;
  // Runs at the start of every call; one test uses it to probe the database lock at the moment the
  // call arrives.
  std::function<void()> onCall;

 private:
  void called() {
    ++calls;
    if (onCall) onCall();
  }
  keychain::InMemorySecureStore inner_;
};

// Whether some connection holds the file's write lock: another one cannot start writing at once.
bool writeLocked(const std::filesystem::path& path) {
  // Opens its own connection, so it competes for the lock like any other connection would.
  sqlite3* probe = nullptr;
  if (sqlite3_open_v2(path.c_str(), &probe, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // A failed open can still hand back a handle, so it is closed here; closing a null handle does
    // nothing.
    sqlite3_close(probe);
    ADD_FAILURE() << "cannot open " << path;
    return false;
  }
  // BEGIN IMMEDIATE asks for the write lock at once and gets SQLITE_BUSY while another connection
  // holds it; no busy timeout is set, so it does not wait.
  const bool locked = sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
  // Releases any lock the probe took, so the probe itself never blocks the code under test.
  sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(probe);
  return locked;
}

// The key under which the password is expected, so tests can read the secure store directly.
std::string secretKey(const std::string& draftId) { return "transferDraftPassword." + draftId; }

TransferDraft draft(std::string id, std::string domain, DraftState state, std::string createdAt,
                    std::optional<std::string> password = std::nullopt) {
  // Sets only id, domain, state, the optional password and one time, which serves as both created
  // and updated time; the source is always panel.
  return TransferDraft(std::move(id), std::move(domain), "panel", state, std::nullopt, std::nullopt, std::nullopt,
                       std::move(password), std::nullopt, std::nullopt, std::nullopt, std::nullopt, createdAt,
                       createdAt);
}

TransferDraftItem item(std::string id, std::string draftId, std::string name = "a.txt") {
  // An orvaneFile item of size 12 in pending state; tests vary only the id, the draft and the
  // name.
  return TransferDraftItem(std::move(id), std::move(draftId), DraftItemKind::orvaneFile, std::nullopt, std::nullopt,
                           "file-1", std::move(name), 12.0, DraftItemState::pending, std::nullopt, std::nullopt);
}

Ids idsOf(const std::vector<TransferDraft>& drafts) {
  Ids out;
  for (const auto& d : drafts) out.push_back(d.id);
  return out;
}

Ids idsOf(const std::vector<TransferDraftItem>& items) {
  Ids out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

// Inherits path, now and db from DatabaseFixture; drafts is a second handle on the same file that
// reads its clock from now and uses the flaky store.
class TransferDraftStore : public ::testing::Test, protected test::DatabaseFixture {
 protected:
  std::shared_ptr<FlakySecureStore> secrets = std::make_shared<FlakySecureStore>();
  // The clock lambda reads now on every call, so advance changes the stamps of later writes.
  std::unique_ptr<SyncDatabase> drafts =
      std::make_unique<SyncDatabase>(path, [this] { return now; }, secrets);

  void advance(int seconds) { now += std::chrono::seconds(seconds); }

  std::int64_t count(const std::string& sql) { return test::scalar(*drafts, sql); }

  // Both tables as text, to see that an operation changed nothing.
  std::string dump() {
    // Reads every column of both tables in id order, with NULL spelled out. A string compare of
    // two dumps then shows any change to a row, or a password that landed in a column.
    return drafts->read([](Connection& c) {
      std::string out;
      for (const char* sql :
           {"SELECT * FROM transfer_drafts ORDER BY id", "SELECT * FROM transfer_draft_items ORDER BY id"}) {
        auto s = c.prepare(sql);
        while (s.step()) {
          for (int i = 0; i < s.columnCount(); ++i) out += (s.isNull(i) ? "NULL" : s.text(i)) + "|";
          out += "\n";
        }
      }
      return out;
    });
  }

  TransferDraft stored(const std::string& id) {
    // Reads the row directly by id, so drafts in states that the active-draft queries skip can be
    // inspected too.
    for (const auto& d : drafts->read([&](Connection& c) {
           auto s = c.prepare("SELECT * FROM transfer_drafts WHERE id = ?");
           s.bindAll(id);
           std::vector<TransferDraft> out;
           while (s.step()) out.push_back(sqlite::readRecord<TransferDraft>(s));
           return out;
         })) {
      return d;
    }
    ADD_FAILURE() << "no draft " << id;
    // Returns an empty draft after recording the failure, so the test goes on and reports what
    // follows.
    return {};
  }

  // The stamp a write made at the fixture's current time.
  std::string stamp() const { return iso8601(now); }
};

// ---- queries ----

TEST_F(TransferDraftStore, ActiveDraftIsTheNewestNonTerminalDraftOfItsDomain) {
  // An empty store has no active draft, in one domain or in all of them.
  EXPECT_EQ(drafts->activeDraft("q1"), std::nullopt);
  EXPECT_EQ(drafts->activeDraftAnyDomain(), std::nullopt);

  drafts->createDraft(draft("old-staged", "q1", DraftState::staged, "2026-03-01T08:00:00Z"));
  drafts->createDraft(draft("uploading", "q1", DraftState::uploading, "2026-03-01T08:30:00Z"));
  drafts->createDraft(draft("done", "q1", DraftState::done, "2026-03-01T09:00:00Z"));
  drafts->createDraft(draft("failed", "q1", DraftState::failed, "2026-03-01T09:01:00Z"));
  drafts->createDraft(draft("post", "q1", DraftState::failedPostComplete, "2026-03-01T09:02:00Z"));
  drafts->createDraft(draft("other", "q2", DraftState::queuedOffline, "2026-03-01T08:45:00Z"));

  // The later done, failed and failedPostComplete drafts are terminal and skipped, so the newest
  // remaining q1 draft, uploading, wins over the older staged one.
  EXPECT_EQ(drafts->activeDraft("q1")->id, "uploading");
  // Across domains, the q2 queued-offline draft was created after uploading, so it wins.
  EXPECT_EQ(drafts->activeDraftAnyDomain()->id, "other");
  EXPECT_EQ(drafts->activeDraft("q3"), std::nullopt);

  // A state this program does not know is still active.
  drafts->write([](Connection& c) {
    c.execute("INSERT INTO transfer_drafts (id, domain_id, source, state, created_at, updated_at) "
              "VALUES ('unknown', 'q1', 'icon', 'paused', '2026-03-01T08:50:00Z', 'u')");
  });
  // A state that is not known as terminal counts as active; the paused row was created after both
  // uploading and other, so it wins in q1 and overall.
  EXPECT_EQ(drafts->activeDraft("q1")->state, "paused");
  EXPECT_EQ(drafts->activeDraftAnyDomain()->id, "unknown");
}

TEST_F(TransferDraftStore, ResumeAndOfflineListsAreOldestFirstPerDomainOrOverAll) {
  drafts->createDraft(draft("zip", "q1", DraftState::zipWait, "2026-03-01T08:03:00Z"));
  drafts->createDraft(draft("offline-late", "q1", DraftState::queuedOffline, "2026-03-01T08:04:00Z"));
  drafts->createDraft(draft("up", "q1", DraftState::uploading, "2026-03-01T08:01:00Z"));
  drafts->createDraft(draft("offline-q2", "q2", DraftState::queuedOffline, "2026-03-01T08:02:00Z"));
  drafts->createDraft(draft("staged", "q1", DraftState::staged, "2026-03-01T08:00:00Z"));
  drafts->createDraft(draft("done", "q1", DraftState::done, "2026-03-01T08:00:00Z"));
  drafts->createDraft(draft("failed", "q1", DraftState::failed, "2026-03-01T08:00:00Z"));

  // Only uploading, zip-wait and queued-offline drafts need resuming, listed oldest created first
  // whatever the insert order. Staged and terminal drafts are left out.
  EXPECT_EQ(idsOf(drafts->draftsNeedingResume("q1")), (Ids{"up", "zip", "offline-late"}));
  EXPECT_EQ(idsOf(drafts->draftsNeedingResumeAnyDomain()), (Ids{"up", "offline-q2", "zip", "offline-late"}));
  // Due offline drafts are only those in queued-offline state.
  EXPECT_EQ(idsOf(drafts->dueOfflineDrafts("q1")), (Ids{"offline-late"}));
  EXPECT_EQ(idsOf(drafts->dueOfflineDraftsAnyDomain()), (Ids{"offline-q2", "offline-late"}));
  EXPECT_TRUE(drafts->dueOfflineDrafts("q3").empty());
}

TEST_F(TransferDraftStore, ItemsComeBackInInsertionOrderAcrossRemovals) {
  EXPECT_TRUE(drafts->draftItems("D1").empty());
  drafts->addItems({item("z", "D1"), item("a", "D1"), item("m", "D1")});
  drafts->addItems({item("other", "D2")});
  drafts->removeItem("a");
  EXPECT_NO_THROW(drafts->removeItem("missing"));
  drafts->addItems({item("b", "D1")});
  // An empty list is a no-op.
  drafts->addItems({});

  // The order follows insertion, not id: z, then m once a is removed, then b, which was added
  // later.
  EXPECT_EQ(idsOf(drafts->draftItems("D1")), (Ids{"z", "m", "b"}));
  EXPECT_EQ(drafts->draftItems("D1").front(), item("z", "D1"));
}

// ---- inserts ----

TEST_F(TransferDraftStore, CreatingAnExistingIdThrowsAndKeepsTheFirstDraftAndItsPassword) {
  const auto first = draft("D1", "q1", DraftState::staged, "2026-03-01T08:00:00Z", "first secret");
  drafts->createDraft(first);
  try {
    drafts->createDraft(draft("D1", "q2", DraftState::uploading, "2026-03-01T09:00:00Z", "second secret"));
    FAIL() << "a duplicate id was accepted";
  } catch (const SQLiteError& e) {
    // The duplicate fails on a constraint, and the error text does not carry the password.
    EXPECT_EQ(e.primaryCode(), SQLITE_CONSTRAINT);
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
  }
  EXPECT_EQ(drafts->activeDraft("q1"), first);
  // The failed create did not replace the first draft's secret.
  EXPECT_EQ(secrets->get(secretKey("D1")), "first secret");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_drafts"), 1);
}

TEST_F(TransferDraftStore, AddItemsKeepsNoneOfACallThatFails) {
  drafts->addItems({item("existing", "D1")});
  // The duplicate third item fails the call, and the items before it are rolled back too, so
  // nothing of the call is kept.
  EXPECT_THROW(drafts->addItems({item("n1", "D1"), item("n2", "D1"), item("existing", "D2"), item("n3", "D1")}),
               SQLiteError);
  EXPECT_EQ(idsOf(drafts->draftItems("D1")), (Ids{"existing"}));
  EXPECT_TRUE(drafts->draftItems("D2").empty());
}

TEST_F(TransferDraftStore, AddingWithTheListingGivesWhatTheDraftThenReads) {
  auto unsized = item("unsized", "D1");
  // Stored as NULL, so the returned listing and the later read have to decode it the same way.
  unsized.size = std::nan("");  // stored as NULL
  struct Case {
    const char* name;
    std::function<void()> before;
    std::vector<TransferDraftItem> added;
  };
  const Case cases[] = {
      {"a new draft", [] {}, {item("n1", "D1"), item("n2", "D1"), unsized}},
      {"after earlier rows, with another draft's rows among them and in the call",
       [&] { drafts->addItems({item("e1", "D1"), item("x1", "D2"), item("e2", "D1")}); },
       {item("n1", "D1"), item("x2", "D2"), item("n2", "D1")}},
      {"rowids chosen at random once the largest is taken",
       [&] {
         drafts->addItems({item("e1", "D1")});
         drafts->write([](Connection& c) {
           // 9223372036854775807 is the largest 64-bit rowid. Once it is taken, SQLite gives new
           // rows random unused rowids, yet the returned listing must still match draftItems.
           c.run("INSERT INTO transfer_draft_items (rowid, id, draft_id, kind, name, state) "
                 "VALUES (9223372036854775807, 'last', 'D1', 'local', 'x', 'pending')");
         });
       },
       {item("n1", "D1"), item("n2", "D1"), item("n3", "D1"), item("n4", "D1")}},
      {"nothing added", [&] { drafts->addItems({item("e1", "D1")}); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty tables.
    drafts->wipeAllTransferDrafts();
    c.before();
    // Returns the draft's whole item list, read after the insert, as an optional.
    const auto listed = drafts->addItemsListingDraft("D1", c.added);
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, drafts->draftItems("D1"));
  }
}

TEST_F(TransferDraftStore, AddingWithTheListingFailsWholeButKeepsRowsWhoseListingFailed) {
  drafts->addItems({item("existing", "D1")});
  // The duplicate second item makes the whole call throw, and n1 is not kept.
  EXPECT_THROW(drafts->addItemsListingDraft("D1", {item("n1", "D1"), item("existing", "D1")}), SQLiteError);
  EXPECT_EQ(idsOf(drafts->draftItems("D1")), (Ids{"existing"}));

  // A row that cannot be read (no id) fails the listing, not the insert.
  drafts->write([](Connection& c) {
    c.run("INSERT INTO transfer_draft_items (id, draft_id, kind, name, state) VALUES (NULL, 'D1', 'local', 'x', "
          "'pending')");
  });
  // The listing fails on the unreadable row and gives nullopt instead of throwing, while n1 stays
  // inserted.
  EXPECT_FALSE(drafts->addItemsListingDraft("D1", {item("n1", "D1")}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_draft_items WHERE id = 'n1'"), 1);
}

// ---- field updates ----

TEST_F(TransferDraftStore, StateUpdatesNeverClearTransferIdShareLinkOrErrorCode) {
  drafts->createDraft(draft("D1", "q1", DraftState::staged, "2026-03-01T08:00:00Z"));
  drafts->updateDraftState("D1", DraftState::uploading, "t-1", std::nullopt, "E_FIRST");
  advance(60);
  // nullopt arguments keep the earlier transfer id and error code; the state and updated time
  // still change.
  drafts->updateDraftState("D1", DraftState::zipWait, std::nullopt, "https://share/1", std::nullopt);

  auto row = stored("D1");
  EXPECT_EQ(row.state, "zip_wait");
  EXPECT_EQ(row.transferId, "t-1");
  EXPECT_EQ(row.shareUrl, "https://share/1");
  EXPECT_EQ(row.errorCode, "E_FIRST");
  // createdAt keeps the value from the insert across updates.
  EXPECT_EQ(row.createdAt, "2026-03-01T08:00:00Z");
  EXPECT_EQ(row.updatedAt, stamp());

  advance(60);
  // clearDraftTransferId nulls only the transfer id and stamps updatedAt.
  drafts->clearDraftTransferId("D1");
  row = stored("D1");
  EXPECT_EQ(row.transferId, std::nullopt);
  EXPECT_EQ(row.shareUrl, "https://share/1");
  EXPECT_EQ(row.updatedAt, stamp());
}

TEST_F(TransferDraftStore, OptionsAndTargetAreSetAndClearedAsGiven) {
  drafts->createDraft(draft("D1", "q1", DraftState::staged, "2026-03-01T08:00:00Z"));
  drafts->updateDraftOptions("D1", "pw", 7);
  drafts->updateDraftTarget("D1", "q9", "user9", "Quivel 9");
  auto active = drafts->activeDraft("q1");
  EXPECT_EQ(active->password, "pw");
  EXPECT_EQ(active->expireDays, 7);
  EXPECT_EQ(active->targetQuivelId, "q9");
  EXPECT_EQ(active->targetQuivelUsername, "user9");
  EXPECT_EQ(active->targetQuivelName, "Quivel 9");

  advance(5);
  // Unlike state updates, options take nullopt as a clear. Both fields go empty, the target stays,
  // and the password is removed from the secure store.
  drafts->updateDraftOptions("D1", std::nullopt, std::nullopt);
  active = drafts->activeDraft("q1");
  EXPECT_EQ(active->password, std::nullopt);
  EXPECT_EQ(active->expireDays, std::nullopt);
  EXPECT_EQ(active->targetQuivelId, "q9");
  EXPECT_EQ(active->updatedAt, stamp());
  EXPECT_EQ(secrets->get(secretKey("D1")), std::nullopt);
}

TEST_F(TransferDraftStore, ItemUploadResultReplacesBothFieldsAndLeavesTheDraftAlone) {
  drafts->createDraft(draft("D1", "q1", DraftState::uploading, "2026-03-01T08:00:00Z"));
  drafts->addItems({item("I1", "D1")});
  const std::string before = stored("D1").updatedAt;
  advance(30);

  drafts->updateItemUploaded("I1", "file-9", "key-9", DraftItemState::uploaded);
  auto uploaded = drafts->draftItems("D1").front();
  EXPECT_EQ(uploaded.state, "uploaded");
  EXPECT_EQ(uploaded.uploadedFileId, "file-9");
  EXPECT_EQ(uploaded.uploadedKey, "key-9");
  EXPECT_EQ(uploaded.name, "a.txt");

  // Both uploaded fields are replaced, nullopt included, so a failure clears an earlier success.
  drafts->updateItemUploaded("I1", std::nullopt, std::nullopt, DraftItemState::failed);
  uploaded = drafts->draftItems("D1").front();
  EXPECT_EQ(uploaded.state, "failed");
  EXPECT_EQ(uploaded.uploadedFileId, std::nullopt);
  EXPECT_EQ(uploaded.uploadedKey, std::nullopt);
  // Item updates do not touch the owning draft's updatedAt.
  EXPECT_EQ(stored("D1").updatedAt, before);
}

TEST_F(TransferDraftStore, UpdatesOfMissingRowsChangeNothing) {
  drafts->createDraft(draft("D1", "q1", DraftState::staged, "2026-03-01T08:00:00Z", "pw"));
  drafts->addItems({item("I1", "D1")});
  const std::string before = dump();
  // Each update names an id with no row; none may throw, change a row or write a secret.
  const std::function<void()> updates[] = {
      [&] { drafts->updateDraftState("missing", DraftState::done, "t", "s", "e"); },
      [&] { drafts->updateDraftOptions("missing", "new password", 3); },
      [&] { drafts->updateDraftOptions("missing", std::nullopt, std::nullopt); },
      [&] { drafts->updateDraftTarget("missing", "q", "u", "n"); },
      [&] { drafts->clearDraftTransferId("missing"); },
      [&] { drafts->updateItemUploaded("missing", "f", "k", DraftItemState::uploaded); },
  };
  for (const auto& update : updates) EXPECT_NO_THROW(update());
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(secrets->get(secretKey("missing")), std::nullopt);
  EXPECT_EQ(secrets->get(secretKey("D1")), "pw");
}

// ---- deletes and sweeps ----

TEST_F(TransferDraftStore, DeleteDraftRemovesItsItemsEvenWithoutADraftRow) {
  drafts->createDraft(draft("D1", "q1", DraftState::staged, "2026-03-01T08:00:00Z"));
  drafts->addItems({item("I1", "D1"), item("I2", "D1"), item("orphan", "gone"), item("kept", "D2")});
  // Items are deleted by their draft id alone, so the items of gone, which has no draft row, are
  // removed too, while D2's item stays.
  drafts->deleteDraft("D1");
  drafts->deleteDraft("gone");
  EXPECT_NO_THROW(drafts->deleteDraft("never"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_drafts"), 0);
  EXPECT_EQ(idsOf(drafts->draftItems("D2")), (Ids{"kept"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_draft_items"), 1);
}

class TransferDraftSweep : public TransferDraftStore {
 protected:
  // A terminal draft last changed `secondsAgo` before the fixture's time, with one item.
  void terminal(const std::string& id, const std::string& domain, DraftState state, std::int64_t secondsAgo) {
    // Created and updated time are both set secondsAgo before now.
    auto d = draft(id, domain, state, iso8601(now - std::chrono::seconds(secondsAgo)));
    drafts->createDraft(d);
    // One item per draft lets sweep tests check that items leave with their drafts.
    drafts->addItems({item("item-" + id, id)});
  }

  Ids remainingDrafts() {
    return drafts->read([](Connection& c) {
      Ids out;
      auto s = c.prepare("SELECT id FROM transfer_drafts ORDER BY id");
      while (s.step()) out.push_back(s.text(0));
      return out;
    });
  }
};

TEST_F(TransferDraftSweep, RemovesDoneAtAnyAgeAndFailedOnlyWhenOlderThanTheAge) {
  constexpr std::int64_t day = 86400;
  terminal("done-fresh", "q1", DraftState::done, 1);
  terminal("failed-6d", "q1", DraftState::failed, 6 * day);
  terminal("failed-exactly-7d", "q1", DraftState::failed, 7 * day);
  terminal("failed-7d-1s", "q1", DraftState::failed, 7 * day + 1);
  terminal("post-8d", "q1", DraftState::failedPostComplete, 8 * day);
  terminal("uploading-old", "q1", DraftState::uploading, 30 * day);
  terminal("staged-old", "q1", DraftState::staged, 30 * day);

  // Seven days is 604800 seconds. Done drafts go at any age, but failed and failedPostComplete
  // drafts go only when strictly older, so failed-exactly-7d stays and failed-7d-1s goes.
  // Non-terminal drafts stay however old they are.
  drafts->sweepTerminalDraftsAnyDomain(7);

  EXPECT_EQ(remainingDrafts(), (Ids{"failed-6d", "failed-exactly-7d", "staged-old", "uploading-old"}));
  // Four drafts remain, each with its item, and no item is left without a draft.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_draft_items"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_draft_items WHERE draft_id NOT IN (SELECT id FROM transfer_drafts)"),
            0);
}

TEST_F(TransferDraftSweep, AgeZeroTakesEverythingBeforeTheCurrentSecond) {
  terminal("failed-1s", "q1", DraftState::failed, 1);
  terminal("failed-now", "q1", DraftState::failed, 0);
  terminal("post-now", "q1", DraftState::failedPostComplete, 0);
  const std::string before = dump();
  // With age zero, a failed draft one second old goes, but drafts stamped in the current second
  // stay, because only strictly older ones qualify.
  drafts->sweepTerminalDraftsAnyDomain(0);
  EXPECT_EQ(remainingDrafts(), (Ids{"failed-now", "post-now"}));

  // Nothing left to sweep: the tables stay as they are.
  const std::string afterFirst = dump();
  drafts->sweepTerminalDraftsAnyDomain(0);
  EXPECT_EQ(dump(), afterFirst);
  // The first sweep did remove something, so the unchanged second dump means the repeat changed
  // nothing.
  EXPECT_NE(before, afterFirst);
}

TEST_F(TransferDraftSweep, DomainSweepLeavesOtherDomains) {
  terminal("done-q1", "q1", DraftState::done, 10);
  terminal("done-q2", "q2", DraftState::done, 10);
  terminal("failed-q2", "q2", DraftState::failed, 9 * 86400);
  // The q1 sweep takes only q1's done draft; failed-q2 is nine days old but in another domain.
  drafts->sweepTerminalDrafts("q1", 7);
  EXPECT_EQ(remainingDrafts(), (Ids{"done-q2", "failed-q2"}));
  drafts->sweepTerminalDrafts("q2", 7);
  EXPECT_TRUE(remainingDrafts().empty());
}

TEST_F(TransferDraftSweep, AnAgeBeyondTheClocksRangeKeepsEveryFailedDraft) {
  // Both ages reach past what the clock can represent: done still goes, but no failed draft counts
  // as old enough.
  for (const int days : {1'000'000, INT_MAX}) {
    SCOPED_TRACE(days);
    drafts->wipeAllTransferDrafts();
    terminal("done", "q1", DraftState::done, 1);
    terminal("failed-recent", "q1", DraftState::failed, 60);
    terminal("failed-old", "q1", DraftState::failed, 400 * 86400);
    drafts->sweepTerminalDraftsAnyDomain(days);
    EXPECT_EQ(remainingDrafts(), (Ids{"failed-old", "failed-recent"}));
  }
}

// ---- Finder staging ----

TEST_F(TransferDraftStore, StagingCreatesAStagedFinderDraftNamingTheTarget) {
  const TransferTarget target{"q9", "user9", "Quivel 9"};
  // The items' own draft ids are replaced by the new draft's id.
  const std::string id = drafts->stageFinderActionDraft("q1", target, {item("I1", "ignored"), item("I2", "ignored")});

  // The id has the shape of a version 4 UUID in upper-case hex.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << id;
  const auto staged = drafts->activeDraft("q1");
  ASSERT_TRUE(staged);
  // A staged finder_action draft holding the target's three fields, no password, and both times at
  // the current stamp.
  EXPECT_EQ(*staged, TransferDraft(id, "q1", "finder_action", DraftState::staged, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt, "q9", "user9", "Quivel 9", stamp(),
                                   stamp()));
  auto items = drafts->draftItems(id);
  EXPECT_EQ(idsOf(items), (Ids{"I1", "I2"}));
  EXPECT_EQ(items[0], item("I1", id));
}

TEST_F(TransferDraftStore, StagingAgainAddsToTheUntouchedStagedDraftAndKeepsItsTarget) {
  const std::string first = drafts->stageFinderActionDraft("q1", TransferTarget{"q9", "user9", "Quivel 9"},
                                                           {item("I1", "x")});
  advance(30);
  const std::string second = drafts->stageFinderActionDraft("q1", TransferTarget{"q8", "user8", "Quivel 8"},
                                                            {item("I2", "x"), item("I3", "x")});
  // An empty list with no target still returns the same draft.
  const std::string third = drafts->stageFinderActionDraft("q1", std::nullopt, {});

  EXPECT_EQ(second, first);
  EXPECT_EQ(third, first);
  EXPECT_EQ(idsOf(drafts->draftItems(first)), (Ids{"I1", "I2", "I3"}));
  const auto row = stored(first);
  // The later call's target is ignored, and adding items does not move updatedAt.
  EXPECT_EQ(row.targetQuivelId, "q9");
  EXPECT_EQ(row.updatedAt, row.createdAt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_drafts"), 1);
}

TEST_F(TransferDraftStore, StagingBehindAnActiveDraftInAnotherStateStartsANewOne) {
  // paused stands for a state this code does not know, which still counts as active.
  for (const char* state : {"uploading", "zip_wait", "queued_offline", "paused"}) {
    SCOPED_TRACE(state);
    drafts->wipeAllTransferDrafts();
    // The staged draft is an hour old and busy only a minute old, so busy is the active draft when
    // staging runs.
    drafts->createDraft(draft("old-staged", "q1", DraftState::staged, iso8601(now - std::chrono::hours(1))));
    drafts->write([&](Connection& c) {
      c.run("INSERT INTO transfer_drafts (id, domain_id, source, state, created_at, updated_at) "
            "VALUES ('busy', 'q1', 'panel', ?, ?, ?)",
            std::string(state), iso8601(now - std::chrono::minutes(1)), std::string("u"));
    });
    const TransferDraft busyBefore = stored("busy");

    // Staging reuses only an active draft that is staged. Here the active draft is busy, so a
    // fresh draft is created, and the older staged one gets no items.
    const std::string id = drafts->stageFinderActionDraft("q1", std::nullopt, {item(std::string("I-") + state, "x")});

    EXPECT_NE(id, "busy");
    EXPECT_NE(id, "old-staged");
    EXPECT_EQ(drafts->activeDraft("q1")->id, id);
    // Exactly one staged finder_action draft without a target exists: the new one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_drafts WHERE source = 'finder_action' AND state = 'staged' "
                    "AND target_quivel_id IS NULL AND target_quivel_username IS NULL AND target_quivel_name IS NULL"),
              1);
    EXPECT_EQ(stored("busy"), busyBefore);
    EXPECT_TRUE(drafts->draftItems("old-staged").empty());
  }
}

TEST_F(TransferDraftStore, AFailedStagingLeavesNoDraftAndNoItems) {
  drafts->addItems({item("taken", "elsewhere")});
  // taken already exists, so the insert fails, and the new draft row is rolled back together with
  // fresh.
  EXPECT_THROW(drafts->stageFinderActionDraft("q1", std::nullopt, {item("fresh", "x"), item("taken", "x")}),
               SQLiteError);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_drafts"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_draft_items"), 1);
}

// ---- passwords in the secure store ----

TEST_F(TransferDraftStore, PasswordLivesInTheSecureStoreAndNeverInTheFile) {
  drafts->createDraft(draft("D1", "q1", DraftState::queuedOffline, "2026-03-01T08:00:00Z", "hunter2"));
  EXPECT_EQ(secrets->get(secretKey("D1")), "hunter2");
  // The password is in the secure store and in no column of either table.
  EXPECT_EQ(dump().find("hunter2"), std::string::npos);

  // Every query that gives drafts reads it back.
  EXPECT_EQ(drafts->activeDraft("q1")->password, "hunter2");
  EXPECT_EQ(drafts->activeDraftAnyDomain()->password, "hunter2");
  EXPECT_EQ(drafts->dueOfflineDrafts("q1").at(0).password, "hunter2");
  EXPECT_EQ(drafts->dueOfflineDraftsAnyDomain().at(0).password, "hunter2");
  EXPECT_EQ(drafts->draftsNeedingResume("q1").at(0).password, "hunter2");
  EXPECT_EQ(drafts->draftsNeedingResumeAnyDomain().at(0).password, "hunter2");

  // Whole-row writes keep it out of the file too.
  drafts->updateDraftOptions("D1", "correct horse", 3);
  drafts->updateDraftState("D1", DraftState::uploading, "t", std::nullopt, std::nullopt);
  drafts->updateDraftTarget("D1", "q9", "u", "n");
  drafts->clearDraftTransferId("D1");
  EXPECT_EQ(dump().find("correct horse"), std::string::npos);
  EXPECT_EQ(drafts->activeDraft("q1")->password, "correct horse");

  // Another program's handle on the same file and keyring sees the same draft.
  SyncDatabase other(path, [this] { return now; }, secrets);
  // A second SyncDatabase on the same path and store reads the password, so it is found by draft
  // id, not held by one handle.
  EXPECT_EQ(other.activeDraft("q1")->password, "correct horse");
}

TEST_F(TransferDraftStore, DraftsWithoutAPasswordNeverAskTheSecureStoreAndADownKeyringCostsOnlyPasswords) {
  drafts->createDraft(draft("D1", "q1", DraftState::uploading, "2026-03-01T08:00:00Z", "hunter2"));
  secrets->down = true;
  // Calls are counted from here. The next block uses only drafts without a password, and none of
  // them may reach the store while it is down.
  secrets->calls = 0;
  log::ScopedCapture capture;

  // Drafts without a password go through their whole life.
  drafts->createDraft(draft("D2", "q1", DraftState::queuedOffline, "2026-03-01T08:30:00Z"));
  drafts->addItems({item("I1", "D2")});
  drafts->updateDraftOptions("D2", std::nullopt, 3);
  drafts->updateDraftState("D2", DraftState::queuedOffline, "T2", std::nullopt, std::nullopt);
  const std::string staged = drafts->stageFinderActionDraft("q2", std::nullopt, {item("I2", "")});
  EXPECT_EQ(drafts->activeDraft("q2")->id, staged);
  EXPECT_EQ(drafts->dueOfflineDraftsAnyDomain().at(0).expireDays, 3);
  drafts->updateDraftState(staged, DraftState::done, std::nullopt, std::nullopt, std::nullopt);
  drafts->sweepTerminalDraftsAnyDomain(7);
  drafts->deleteDraft("D2");
  // Creating, updating, staging, sweeping and deleting drafts without a password made no store
  // call and logged nothing.
  EXPECT_EQ(secrets->calls, 0);
  EXPECT_TRUE(capture.sink().messages().empty());

  // The draft with a password still lists and resumes, only without it; a line says so.
  drafts->createDraft(draft("D3", "q1", DraftState::zipWait, "2026-03-01T09:00:00Z"));
  const auto resumable = drafts->draftsNeedingResumeAnyDomain();
  ASSERT_EQ(idsOf(resumable), (Ids{"D1", "D3"}));
  EXPECT_EQ(resumable[0].password, std::nullopt);
  // Only D1 has a password, so the listing asks the store once. The failure costs D1 its password
  // but not its place in the list.
  EXPECT_EQ(secrets->calls, 1);
  const auto lines = capture.sink().messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("orvane transfer: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("D1"), std::string::npos);
  EXPECT_EQ(lines[0].find("hunter2"), std::string::npos);

  secrets->down = false;
  EXPECT_EQ(drafts->activeDraft("q1")->password, std::nullopt);  // D3, the newest
  // The outage did not delete D1's password; it reads back once the store is up.
  EXPECT_EQ(drafts->draftsNeedingResume("q1").at(0).password, "hunter2");
}

TEST_F(TransferDraftStore, NoSecureStoreCallRunsWhileTheFileIsLockedForWriting) {
  int lockedCalls = 0;
  // Each store call checks whether the file's write lock is held at that moment, and counts the
  // calls that find it held.
  secrets->onCall = [&] { lockedCalls += writeLocked(path); };
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"create", [&] { drafts->createDraft(draft("D1", "q1", DraftState::uploading, "2026-03-01T08:00:00Z", "pw1")); }},
      {"create again", [&] {
         // Even a failed create calls the store, and that call too must come when the write lock
         // is not held.
         EXPECT_THROW(drafts->createDraft(draft("D1", "q1", DraftState::staged, "2026-03-01T08:00:00Z", "pw2")),
                      SQLiteError);
       }},
      {"set options", [&] { drafts->updateDraftOptions("D1", "pw3", 2); }},
      {"read", [&] { EXPECT_EQ(drafts->draftsNeedingResumeAnyDomain().at(0).password, "pw3"); }},
      {"clear options", [&] { drafts->updateDraftOptions("D1", std::nullopt, 2); }},
      {"create more", [&] {
         for (const char* id : {"D2", "D3", "D4", "D5"}) {
           drafts->createDraft(draft(id, "q1", DraftState::done, "2026-03-01T08:00:00Z", "pw"));
         }
       }},
      {"delete", [&] { drafts->deleteDraft("D2"); }},
      {"sweep", [&] { drafts->sweepTerminalDrafts("q1", 7); }},
      {"wipe", [&] {
         drafts->createDraft(draft("D6", "q1", DraftState::staged, "2026-03-01T08:00:00Z", "pw"));
         // wipe removes one domain's drafts, and their passwords with them.
         drafts->wipe("q1");
       }},
      {"wipe all", [&] {
         drafts->createDraft(draft("D7", "q2", DraftState::staged, "2026-03-01T08:00:00Z", "pw"));
         drafts->wipeAllTransferDrafts();
       }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    const int before = secrets->calls;
    operation();
    // Each operation made at least one store call, so the lock check was really exercised.
    EXPECT_GT(secrets->calls, before);
    EXPECT_EQ(lockedCalls, 0);
  }
  // D1's password, cleared by the options step, is not back after the later steps.
  EXPECT_EQ(secrets->get(secretKey("D1")), std::nullopt);
}

TEST_F(TransferDraftStore, AWriteThatFailsPutsThePasswordBackAsItWas) {
  drafts->createDraft(draft("D1", "q1", DraftState::staged, "2026-03-01T08:00:00Z", "old"));
  drafts->write([](Connection& c) {
    // These triggers abort every update and insert on the drafts table, so each write below fails
    // inside the database.
    c.execute("CREATE TRIGGER refuse_update BEFORE UPDATE ON transfer_drafts BEGIN SELECT RAISE(ABORT, 'no'); END");
    c.execute("CREATE TRIGGER refuse_insert BEFORE INSERT ON transfer_drafts BEGIN SELECT RAISE(ABORT, 'no'); END");
  });
  const std::string before = dump();
  const std::pair<const char*, std::function<void()>> failing[] = {
      {"new password", [&] { drafts->updateDraftOptions("D1", "new", 5); }},
      {"password cleared", [&] { drafts->updateDraftOptions("D1", std::nullopt, 5); }},
      {"new draft", [&] { drafts->createDraft(draft("D2", "q1", DraftState::staged, "2026-03-01T08:00:00Z", "pw")); }},
  };
  for (const auto& [name, operation] : failing) {
    SCOPED_TRACE(name);
    EXPECT_THROW(operation(), SQLiteError);
    // Rows are unchanged, and D1 keeps its old password whether the write tried to set, clear or
    // add one, so the secure store was put back as it was.
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(secrets->get(secretKey("D1")), "old");
    EXPECT_EQ(secrets->get(secretKey("D2")), std::nullopt);
  }
}

TEST_F(TransferDraftStore, ANewDraftDoesNotInheritAPasswordLeftUnderItsId) {
  // A secret already stored under D1's key, with no draft row, must not be read as the new draft's
  // password.
  secrets->set("stale", secretKey("D1"));
  drafts->createDraft(draft("D1", "q1", DraftState::staged, "2026-03-01T08:00:00Z"));
  EXPECT_EQ(drafts->activeDraft("q1")->password, std::nullopt);
}

TEST_F(TransferDraftStore, ASecretThatCannotBeWrittenRollsTheWriteBack) {
  drafts->createDraft(draft("D1", "q1", DraftState::staged, "2026-03-01T08:00:00Z", "old"));
  const std::string before = dump();
  // Every set and remove now throws, while reads still work.
  secrets->failWrites = true;

  EXPECT_THROW(drafts->createDraft(draft("D2", "q1", DraftState::staged, "2026-03-01T08:00:00Z", "pw")),
               keychain::KeychainError);
  advance(10);
  // The clock moved, yet the dump below is unchanged, so the failed secret write also rolled back
  // the row's updatedAt.
  EXPECT_THROW(drafts->updateDraftOptions("D1", "new", 5), keychain::KeychainError);
  EXPECT_THROW(drafts->updateDraftOptions("D1", std::nullopt, 5), keychain::KeychainError);

  EXPECT_EQ(dump(), before);
  // The clear attempt failed as well, so the old password is still there.
  EXPECT_EQ(secrets->get(secretKey("D1")), "old");
}

TEST_F(TransferDraftStore, WithoutASecureStorePasswordsAreRefusedAndReadAsNone) {
  // A database made with only a clock has no secure store.
  auto plain = SyncDatabase::inMemory([this] { return now; });
  try {
    plain->createDraft(draft("D1", "q1", DraftState::staged, "2026-03-01T08:00:00Z", "pw"));
    FAIL() << "a password was accepted without a secure store";
  } catch (const SyncDatabaseError& e) {
    // A password with no secure store is refused with secureStoreUnavailable, and no row is
    // written.
    EXPECT_EQ(e.kind, SyncDatabaseError::Kind::secureStoreUnavailable);
  }
  EXPECT_EQ(test::scalar(*plain, "SELECT COUNT(*) FROM transfer_drafts"), 0);

  plain->createDraft(draft("D1", "q1", DraftState::staged, "2026-03-01T08:00:00Z"));
  plain->updateDraftOptions("D1", std::nullopt, 4);
  // Setting a password throws here and leaves the earlier expireDays of 4 in place.
  EXPECT_THROW(plain->updateDraftOptions("D1", "pw", 9), SyncDatabaseError);
  const auto active = plain->activeDraft("q1");
  EXPECT_EQ(active->expireDays, 4);
  EXPECT_EQ(active->password, std::nullopt);

  // A draft whose password another handle stored reads without it here.
  drafts->createDraft(draft("D2", "q2", DraftState::staged, "2026-03-01T08:00:00Z", "pw"));
  EXPECT_EQ(db->activeDraft("q2")->password, std::nullopt);
}

TEST_F(TransferDraftStore, EveryRemovalOfDraftsRemovesTheirPasswordsOnly) {
  struct Case {
    const char* name;
    std::function<void(const SyncDatabase&)> remove;
    Ids gone;
  };
  const Case cases[] = {
      {"deleteDraft", [](const SyncDatabase& db) { db.deleteDraft("done-q1"); }, {"done-q1"}},
      {"domain sweep", [](const SyncDatabase& db) { db.sweepTerminalDrafts("q1", 7); }, {"done-q1"}},
      {"sweep", [](const SyncDatabase& db) { db.sweepTerminalDraftsAnyDomain(7); }, {"done-q1", "done-q2"}},
      {"wipe all", [](const SyncDatabase& db) { db.wipeAllTransferDrafts(); },
       {"done-q1", "done-q2", "staged-q1", "staged-q2"}},
      {"domain wipe", [](const SyncDatabase& db) { db.wipe("q1"); }, {"done-q1", "staged-q1"}},
  };
  const Ids all{"done-q1", "done-q2", "staged-q1", "staged-q2"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drafts->wipeAllTransferDrafts();
    // Each round starts with one done and one staged draft, each with a password, in both q1 and
    // q2.
    for (const std::string domain : {"q1", "q2"}) {
      drafts->createDraft(draft("done-" + domain, domain, DraftState::done, "2026-03-01T08:00:00Z", "pw-done"));
      drafts->createDraft(draft("staged-" + domain, domain, DraftState::staged, "2026-03-01T08:00:00Z", "pw-staged"));
    }
    c.remove(*drafts);
    // For each id, the secret and the row are either both gone or both kept. Sweeps take only the
    // done drafts, while wipes take every draft in their scope.
    for (const auto& id : all) {
      const bool gone = std::find(c.gone.begin(), c.gone.end(), id) != c.gone.end();
      EXPECT_EQ(secrets->get(secretKey(id)).has_value(), !gone) << id;
      EXPECT_EQ(drafts->read([&](Connection& c) {
        auto s = c.prepare("SELECT COUNT(*) FROM transfer_drafts WHERE id = ?");
        s.bindAll(id);
        s.step();
        return s.int64(0);
      }),
                gone ? 0 : 1)
          << id;
    }
  }
}

TEST_F(TransferDraftStore, APasswordThatCannotBeRemovedIsLoggedWithoutItAndTheDeleteStands) {
  drafts->createDraft(draft("D1", "q1", DraftState::done, "2026-03-01T08:00:00Z", "hunter2"));
  secrets->failWrites = true;
  log::ScopedCapture capture;
  // The row delete stands even though removing the password fails; the failure is logged once with
  // the draft id but without the password.
  EXPECT_NO_THROW(drafts->deleteDraft("D1"));

  EXPECT_EQ(count("SELECT COUNT(*) FROM transfer_drafts"), 0);
  const auto lines = capture.sink().messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("orvane transfer: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("D1"), std::string::npos);
  EXPECT_EQ(lines[0].find("hunter2"), std::string::npos);
}

TEST_F(TransferDraftStore, InsideABatchPasswordsGoOnlyOnceTheBatchCommitted) {
  drafts->createDraft(draft("D1", "q1", DraftState::staged, "2026-03-01T08:00:00Z", "pw1"));
  drafts->createDraft(draft("D2", "q2", DraftState::staged, "2026-03-01T08:00:00Z", "pw2"));

  EXPECT_THROW(drafts->batch([&] {
    // Inside a batch, the wipe deletes rows but holds back removing D1's password.
    drafts->wipe("q1");
    EXPECT_EQ(secrets->get(secretKey("D1")), "pw1");
    throw std::runtime_error("the batch fails after the wipe");
  }),
               std::runtime_error);
  // The thrown batch rolled back the wipe, so D1 is back with its password, which was never
  // removed.
  EXPECT_EQ(drafts->activeDraft("q1")->password, "pw1");

  drafts->batch([&] {
    drafts->wipe("q1");
    drafts->deleteDraft("D2");
    EXPECT_EQ(secrets->get(secretKey("D1")), "pw1");
  });
  // Both held-back removals run once the batch commits.
  EXPECT_EQ(secrets->get(secretKey("D1")), std::nullopt);
  EXPECT_EQ(secrets->get(secretKey("D2")), std::nullopt);

  // A later delete outside any batch is not held back.
  drafts->createDraft(draft("D3", "q1", DraftState::staged, "2026-03-01T08:00:00Z", "pw3"));
  drafts->deleteDraft("D3");
  EXPECT_EQ(secrets->get(secretKey("D3")), std::nullopt);
}

}  // namespace
}  // namespace orvane
