/*
 * Tests the replica, which maps service item identifiers to inodes, names and folders for the
 * mount. Each test builds a fresh ReplicaFixture over a scratch directory with a clock it
 * controls. Most tests load tree() with replaceWorkingSet under anchor "a1", then drive
 * applyChanges, applyAnswers, rebind, the staging journal, held names or the namespace journal.
 * Expected changes are written by identifier and resolved to inodes only after the batch, because
 * new or moved items get their inodes during it. Reopening the fixture checks what the replica
 * keeps in its file rather than in memory.
 */
#include "platform/fileprovider/host/Replica.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include "platform/fileprovider/host/AnswerNames.h"
#include "platform/fileprovider/host/ReplicaError.h"
#include "platform/fileprovider/host/ReplicaRows.h"
#include "tests/platform/container/ScratchHome.h"
#include "tests/platform/fileprovider/host/TestItems.h"

namespace orvane::fileprovider::host {
namespace {

using test::file;
using test::folder;
using test::snapshots;
using namespace std::chrono_literals;

using test::root;
// The trash container's identifier as a string, so an item can be parented to it like any folder.
const std::string trash(trashContainer);

// Members initialise in declaration order: scratch first, then the paths built from it, then now,
// and replica last, since open() reads all of them.
struct ReplicaFixture {
  testing::ScratchDirectory scratch;
  std::filesystem::path file = scratch.path() / "FileProvider" / "q1" / "replica.sqlite";
  std::filesystem::path staging = scratch.path() / "FileProvider" / "q1" / "staging";
  // A fixed instant, so times the replica records can be compared exactly; tests move it forward
  // by changing now.
  std::chrono::system_clock::time_point now{std::chrono::seconds(1772356500)};
  std::unique_ptr<Replica> replica = open();

  std::unique_ptr<Replica> open() {
    // The clock lambda reads now on every call, so later changes to f.now reach the open replica.
    return std::make_unique<Replica>(file, staging, [this] { return now; });
  }
  // The old replica is destroyed before the new one opens the same file, so the new one sees only
  // what was written to it.
  void reopen() {
    replica.reset();
    replica = open();
  }
  // value() throws when the identifier has no inode, so a missing item fails the test rather than
  // comparing as empty.
  Inode inode(const std::string& id) const { return replica->inodeOf(id).value(); }
};

// Work/ (w1) holds Docs/ (d1, with a.txt f1 and b.txt f2) and c.txt (f3); old.txt (t1) is trashed.
std::vector<ItemProperties> tree() {
  return {folder("w1", root, "Work"),   folder("d1", "w1", "Docs"),    file("f1", "d1", "a.txt"),
          file("f2", "d1", "b.txt"),    file("f3", "w1", "c.txt"),     file("t1", trash, "old.txt")};
}

// Takes a copy, applies the edit and sets metadataVersion to "m2", so every changed item's version
// differs from tree()'s; the content version changes only when the edit sets it.
ItemProperties changed(ItemProperties p, std::function<void(ItemProperties&)> change) {
  change(p);
  p.itemVersion.metadataVersion = bytesOf("m2");
  return p;
}

// Searches a fresh tree() and throws out_of_range for an unknown identifier, so a typo in a case
// fails loudly.
ItemProperties itemOf(const std::string& id) {
  for (auto& p : tree()) {
    if (p.itemIdentifier == id) return p;
  }
  throw std::out_of_range(id);
}

// Expected changes by identifier, turned into inodes once the batch is applied.
struct Expected {
  // Every field defaults to empty, so a case names only the lists it expects.
  std::vector<std::pair<std::string, std::string>> namesGone{};  // parent, name
  std::vector<std::tuple<std::string, std::string, std::string>> deleted{};  // parent, item, name
  std::vector<std::string> attributes{};
  std::vector<std::string> content{};
  std::vector<std::string> listings{};

  // The sets sort and drop duplicates, so each comparison expects the replica's lists sorted the
  // same way and without repeats.
  ReplicaChanges resolve(const ReplicaFixture& f) const {
    std::set<Entry> names;
    for (const auto& [parent, name] : namesGone) names.insert({f.inode(parent), name});
    std::set<Deletion> gone;
    for (const auto& [parent, id, name] : deleted) gone.insert({f.inode(parent), f.inode(id), name});
    auto inodes = [&](const std::vector<std::string>& ids) {
      std::set<Inode> out;
      for (const auto& id : ids) out.insert(f.inode(id));
      return std::vector<Inode>(out.begin(), out.end());
    };
    return {{names.begin(), names.end()}, {gone.begin(), gone.end()}, inodes(attributes), inodes(content),
            inodes(listings)};
  }
};

// Each case starts from tree() under "a1", applies one batch under "a2" and compares the returned
// changes; the anchor must move to "a2" even when nothing changed.
TEST(Replica, ChangesTellTheKernelWhatMoved) {
  struct Case {
    std::string name;
    std::vector<ItemProperties> updated;
    std::vector<std::string> deleted;
    Expected expected;
    // Defaults to a no-op for cases whose changes alone say enough.
    std::function<void(const ReplicaFixture&)> check = [](const ReplicaFixture&) {};
  };
  // Each case lists names gone, deletions (parent, item, name), attributes, content and listings.
  // A new file touches only its parent's listing. A move into the trash counts as a deletion from
  // the old folder. A deleted folder takes its children with it, and its own listing is reported
  // too. An item both updated and deleted in one batch is kept. An unknown deletion is ignored.
  const Case cases[] = {
      {"the same listing again", tree(), {}, {}},
      {"rename",
       {changed(itemOf("f1"), [](auto& p) { p.filename = "z.txt"; })},
       {},
       {.namesGone = {{"d1", "a.txt"}}, .attributes = {"f1"}, .listings = {"d1"}},
       [](const ReplicaFixture& f) {
         // The new name resolves in d1 to the same identifier.
         EXPECT_EQ(f.replica->child(f.inode("d1"), "z.txt")->identifier, "f1");
         // The old name no longer resolves.
         EXPECT_FALSE(f.replica->child(f.inode("d1"), "a.txt"));
       }},
      {"move",
       {changed(itemOf("f3"), [](auto& p) { p.parentItemIdentifier = "d1"; })},
       {},
       {.namesGone = {{"w1", "c.txt"}}, .attributes = {"f3"}, .listings = {"w1", "d1"}},
       [](const ReplicaFixture& f) { EXPECT_EQ(f.replica->path(f.inode("f3")), "Work/Docs/c.txt"); }},
      {"new file", {file("f9", "d1", "n.txt")}, {}, {.listings = {"d1"}}},
      {"new version",
       {changed(itemOf("f1"), [](auto& p) {
         // A new content version with a new size is reported as content only; the size does not
         // also count as an attribute change.
         p.itemVersion.contentVersion = bytesOf("v2");
         p.documentSize = 20;
       })},
       {},
       {.content = {"f1"}},
       [](const ReplicaFixture& f) { EXPECT_EQ(f.replica->item(f.inode("f1"))->size, 20u); }},
      {"metadata only", {changed(itemOf("f1"), [](auto& p) { p.documentSize = 11; })}, {}, {.attributes = {"f1"}}},
      {"deletion", {}, {"f2"}, {.deleted = {{"d1", "f2", "b.txt"}}, .listings = {"d1"}},
       [](const ReplicaFixture& f) { EXPECT_FALSE(f.replica->item(f.inode("f2"))); }},
      {"a deleted folder takes what it holds",
       {},
       {"d1"},
       {.deleted = {{"w1", "d1", "Docs"}, {"d1", "f1", "a.txt"}, {"d1", "f2", "b.txt"}}, .listings = {"w1", "d1"}}},
      {"a child moved out of a folder deleted in the same batch stays",
       {changed(itemOf("f1"), [](auto& p) { p.parentItemIdentifier = "w1"; })},
       {"d1"},
       {.namesGone = {{"d1", "a.txt"}},
        .deleted = {{"w1", "d1", "Docs"}, {"d1", "f2", "b.txt"}},
        .attributes = {"f1"},
        .listings = {"w1", "d1"}},
       [](const ReplicaFixture& f) { EXPECT_EQ(f.replica->path(f.inode("f1")), "Work/a.txt"); }},
      {"to the trash",
       {changed(itemOf("f3"), [](auto& p) { p.parentItemIdentifier = trash; })},
       {},
       {.deleted = {{"w1", "f3", "c.txt"}}, .listings = {"w1"}},
       [](const ReplicaFixture& f) {
         // The name leaves w1, but the row stays and is marked trashed.
         EXPECT_FALSE(f.replica->child(f.inode("w1"), "c.txt"));
         EXPECT_TRUE(f.replica->item(f.inode("f3"))->trashed);
       }},
      {"back from the trash",
       {changed(itemOf("t1"), [](auto& p) { p.parentItemIdentifier = "w1"; })},
       {},
       {.listings = {"w1"}},
       [](const ReplicaFixture& f) { EXPECT_EQ(f.replica->child(f.inode("w1"), "old.txt")->identifier, "t1"); }},
      {"inside the trash", {changed(itemOf("t1"), [](auto& p) { p.filename = "older.txt"; })}, {}, {}},
      {"updated and deleted at once: the update wins", {itemOf("f2")}, {"f2"}, {},
       [](const ReplicaFixture& f) { EXPECT_TRUE(f.replica->item(f.inode("f2"))); }},
      {"an unknown deletion", {}, {"nope"}, {}},
  };
  // SCOPED_TRACE tags every failure inside the loop with the case name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplicaFixture f;
    // The baseline's own changes are not checked here.
    f.replica->replaceWorkingSet(snapshots(tree()), bytesOf("a1"));
    // The check rests on what this second batch returns.
    auto changes = f.replica->applyChanges(snapshots(c.updated), c.deleted, bytesOf("a2"));
    EXPECT_EQ(changes, c.expected.resolve(f));
    EXPECT_EQ(f.replica->anchor(), bytesOf("a2"));
    c.check(f);
  }
}

// Answers carry the service's names; enumerations carry the shown ones ("/" as U+2215, siblings
// that share a name numbered). An answer never gives a name the folder shows twice, nor one with "/".
TEST(Replica, AnAnswerKeepsTheShownNameAndNeverDuplicatesOne) {
  // U+2215 is the division slash that shown names use in place of "/".
  const std::string slash = "\u2215";
  // The lambda passed to changed runs at once, so capturing name by reference is enough.
  const auto named = [](ItemProperties p, std::string name) {
    return changed(std::move(p), [&](auto& q) { q.filename = name; });
  };
  struct Case {
    std::string name;
    ItemProperties answer;
    std::string shown;  // the answered item's name afterwards, in its folder
  } cases[] = {
      {"a numbered sibling keeps its number", named(itemOf("f2"), "a.txt"), "a (2).txt"},
      {"a name with a slash keeps its shown form", named(itemOf("f1"), "x/y.txt"), "x" + slash + "y.txt"},
      {"a rename to a free name", named(itemOf("f1"), "z.txt"), "z.txt"},
      {"a rename onto a shown name is numbered", named(file("f4", "d1", "a.txt"), "x/y.txt"), "x" + slash + "y (2).txt"},
      {"a move into a folder where the name is taken",
       changed(itemOf("f3"), [](auto& p) {
         p.parentItemIdentifier = "d1";
         p.filename = "a.txt";
       }),
       "a (3).txt"},
      {"a new item", file("f9", "d1", "a.txt"), "a (3).txt"},
  };
  // In d1, f1 shows as "x∕y.txt", f2 as "a (2).txt" and f4 as "a.txt". A move or new item named
  // "a.txt" therefore lands on "a (3).txt", and f4 answered as "x/y.txt" gets "x∕y (2).txt"
  // because f1 holds the unnumbered form.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplicaFixture f;
    // As the enumerator shows them: f1 "x/y.txt" on the service, f2 the second "a.txt".
    auto listing = tree();
    // tree() is ordered w1, d1, f1, f2, f3, t1, so index 2 is f1 and index 3 is f2.
    listing[2].filename = "x" + slash + "y.txt";
    listing[3].filename = "a (2).txt";
    listing.push_back(file("f4", "d1", "a.txt"));
    f.replica->replaceWorkingSet(snapshots(listing), bytesOf("a1"));
    // A single answered item, with the second argument empty.
    f.replica->applyAnswers(snapshots({c.answer}), {});
    const auto answered = f.replica->item(f.inode(c.answer.itemIdentifier));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->filename, c.shown);
    std::set<std::string> names;
    // A limit of 100 covers every child of d1 or w1 in one page.
    for (const auto& child : f.replica->children(answered->parentInode, std::nullopt, 100)) {
      EXPECT_TRUE(names.insert(child.filename).second) << child.filename << " shown twice";
      EXPECT_EQ(child.filename.find('/'), std::string::npos) << child.filename;
    }
  }
}

// answeredName keeps the current name only when it is the service's name with "/" shown as U+2215,
// optionally numbered from 2 upward without a leading zero. The number goes before the extension
// ("a (2).txt") or at the end when there is none (".env (3)", "Notes (2)"). Otherwise it returns
// the service's name in shown form, so a NUL becomes U+2400.
TEST(AnswerNames, AShownNameIsKeptOnlyWhileItIsAShownFormOfTheServicesName) {
  const auto none = [](const std::string&) { return false; };
  struct Case {
    std::string service, current, shown;
  } cases[] = {
      {"a.txt", "a.txt", "a.txt"},
      {"a.txt", "a (2).txt", "a (2).txt"},
      {"a.txt", "a (12).txt", "a (12).txt"},
      {"Notes", "Notes (2)", "Notes (2)"},
      {".env", ".env (3)", ".env (3)"},
      {"x/y", "x\u2215y (2)", "x\u2215y (2)"},
      {"a.txt", "a (1).txt", "a.txt"},   // never numbered 1
      {"a.txt", "a (02).txt", "a.txt"},  // nor with a leading zero
      {"a.txt", "a (x).txt", "a.txt"},
      {"a.txt", "b.txt", "a.txt"},
      {"a.txt", "a.md", "a.txt"},
      {std::string("n\0l", 3), "", "n\u2400l"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service + " shown as " + c.current);
    EXPECT_EQ(answeredName(c.service, c.current, none), c.shown);
  }
  // With "a.txt" and "a (2).txt" taken and no current name, numbering skips both and gives "a
  // (3).txt".
  const std::set<std::string> taken{"a.txt", "a (2).txt"};
  EXPECT_EQ(answeredName("a.txt", "", [&](const std::string& n) { return taken.contains(n); }), "a (3).txt");
}

// A replica with no enumeration yet has no anchor.
TEST(Replica, AFullEnumerationReplacesTheWorkingSet) {
  ReplicaFixture f;
  EXPECT_FALSE(f.replica->anchor());
  auto first = f.replica->replaceWorkingSet(snapshots(tree()), bytesOf("a1"));
  // The first load reports the listings of root, w1 and d1, the folders that gained visible
  // children; the trash does not appear, since its only child is trashed.
  EXPECT_EQ(first, (Expected{.listings = {root, "w1", "d1"}}.resolve(f)));
  EXPECT_EQ(f.replica->anchor(), bytesOf("a1"));

  // f2 and f3 are not listed any more; the trashed t1 goes without a word.
  auto listing = tree();
  std::erase_if(listing, [](const auto& p) { return p.itemIdentifier == "f2" || p.itemIdentifier == "f3" ||
                                                    p.itemIdentifier == "t1"; });
  // Passing no anchor clears the stored one, as the check below shows.
  auto second = f.replica->replaceWorkingSet(snapshots(listing), std::nullopt);
  // Items missing from a full listing come back as deletions under their last parent and name.
  EXPECT_EQ(second, (Expected{.deleted = {{"d1", "f2", "b.txt"}, {"w1", "f3", "c.txt"}}, .listings = {"w1", "d1"}}
                         .resolve(f)));
  // The trashed t1 is dropped without being reported, since it showed in no folder.
  EXPECT_FALSE(f.replica->item(f.inode("t1")));
  EXPECT_FALSE(f.replica->anchor());
  // The root is never among the deleted, listed or not.
  EXPECT_TRUE(f.replica->item(rootInode));
}

// Inode numbers and contentSeenAt are read back after a reopen.
TEST(Replica, InodesAndMtimesSurviveAReopen) {
  ReplicaFixture f;
  const auto firstSeen = f.now;
  f.replica->replaceWorkingSet(snapshots(tree()), bytesOf("a1"));
  std::map<std::string, Inode> inodes;
  for (const auto& p : tree()) inodes[p.itemIdentifier] = f.inode(p.itemIdentifier);

  // An hour later, so any time stamped after the reopen differs from firstSeen.
  f.now += 1h;
  f.reopen();
  // The root keeps the fixed rootInode.
  EXPECT_EQ(f.inode(root), rootInode);
  for (const auto& [id, inode] : inodes) EXPECT_EQ(f.inode(id), inode) << id;
  // Loading the same listing after the reopen yields no changes, so the stored rows match the
  // listing.
  EXPECT_TRUE(f.replica->replaceWorkingSet(snapshots(tree()), bytesOf("a1")).empty());
  // contentSeenAt still holds the first load's time, not the reopen's.
  EXPECT_EQ(f.replica->item(inodes["f1"])->contentSeenAt, firstSeen);

  // A new content version is first seen now; the others keep their time.
  f.replica->applyChanges(snapshots({changed(itemOf("f1"), [](auto& p) { p.itemVersion.contentVersion = bytesOf("v2"); })}),
                          {}, bytesOf("a2"));
  // Only a new content version moves contentSeenAt to the current clock.
  EXPECT_EQ(f.replica->item(inodes["f1"])->contentSeenAt, f.now);
  EXPECT_EQ(f.replica->item(inodes["f2"])->contentSeenAt, firstSeen);

  // A deleted item that comes back has its old number; a new one never gets a used number.
  f.replica->applyChanges({}, {"f2"}, bytesOf("a3"));
  f.reopen();
  f.replica->applyChanges(snapshots({itemOf("f2"), file("f9", "d1", "n.txt")}), {}, bytesOf("a4"));
  // An identifier seen before gets its former inode back.
  EXPECT_EQ(f.inode("f2"), inodes["f2"]);
  // f9's inode exceeds every inode ever handed out, including f2's while it was deleted.
  for (const auto& [id, inode] : inodes) EXPECT_GT(f.inode("f9"), inode);
}

TEST(Replica, Queries) {
  ReplicaFixture f;
  auto items = tree();
  // The 25 extra files are added from n24 down to n00, so a sorted listing cannot come from
  // insertion order.
  for (int i = 24; i >= 0; --i) {
    char name[8];
    // "n%02d" gives n00 through n24; eight bytes hold "n24" and its terminator.
    std::snprintf(name, sizeof name, "n%02d", i);
    items.push_back(file(std::string("m") + name, "d1", name));
  }
  f.replica->replaceWorkingSet(snapshots(items), bytesOf("a1"));

  const Inode docs = f.inode("d1");
  EXPECT_EQ(f.replica->child(docs, "a.txt")->identifier, "f1");
  // child looks only in the given folder; a.txt lives in d1, not w1.
  EXPECT_FALSE(f.replica->child(f.inode("w1"), "a.txt"));
  // Trashed items are listed nowhere, not even under the trash.
  EXPECT_FALSE(f.replica->child(f.inode(trash), "old.txt"));
  // The trash itself lists nothing.
  EXPECT_TRUE(f.replica->children(f.inode(trash), std::nullopt, 10).empty());

  // Pages of ten in byte order.
  std::vector<std::string> names;
  std::vector<std::size_t> pages;
  std::optional<ListingCursor> after;
  for (;;) {
    // Pages of at most ten, each resuming after the cursor taken from the previous page's last
    // child.
    auto page = f.replica->children(docs, after, 10);
    if (page.empty()) break;
    pages.push_back(page.size());
    for (const auto& child : page) names.push_back(child.filename);
    after = ListingCursor::after(page.back());
  }
  // d1 holds a.txt, b.txt and the 25 n files, 27 in all, giving 10, 10 and 7.
  EXPECT_EQ(pages, (std::vector<std::size_t>{10, 10, 7}));
  EXPECT_EQ(names.front(), "a.txt");
  // In byte order "a.txt" and "b.txt" sort before "n00", which is third.
  EXPECT_EQ(names.at(2), "n00");
  EXPECT_EQ(names.back(), "n24");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  EXPECT_EQ(f.replica->path(f.inode("f1")), "Work/Docs/a.txt");
  // The root's path is empty rather than absent.
  EXPECT_EQ(f.replica->path(rootInode), "");
  // A trashed item, or an inode the replica never assigned, has no path.
  EXPECT_FALSE(f.replica->path(f.inode("t1")));
  EXPECT_FALSE(f.replica->path(9999));
  // Under a trashed folder nothing shows.
  f.replica->applyChanges(snapshots({changed(itemOf("d1"), [](auto& p) { p.parentItemIdentifier = trash; })}), {},
                          bytesOf("a2"));
  // f1 itself is not trashed, but with d1 in the trash it has no path.
  EXPECT_FALSE(f.replica->path(f.inode("f1")));
}

// Rows of the mount's own: a new file shows before the service knows it and survives a full
// enumeration; an identifier that takes another inode over shows its item there, under the name
// the kernel has for that inode, and its former inode either keeps its row as a local one or goes.
TEST(Replica, LocalRowsAndInodesTakenOver) {
  struct Case {
    const char* name;
    bool keepFormer;
  };
  for (const Case c : {Case{"a save over the item: the former inode goes", false},
                       Case{"a new file under a backup's old name: the backup stays", true}}) {
    SCOPED_TRACE(c.name);
    ReplicaFixture f;
    f.replica->replaceWorkingSet(snapshots(tree()), bytesOf("a1"));
    const auto work = f.replica->item(f.inode("w1")).value();
    const Inode former = f.inode("f3");
    // An identifier with localIdentifierPrefix gives a row the service does not know.
    const Inode made = f.replica->assignInode(std::string(localIdentifierPrefix) + "1");
    // The local file resolves at once under its kernel name.
    f.replica->addLocalFile(made, work, "c.new");
    EXPECT_EQ(f.replica->child(work.inode, "c.new")->inode, made);
    EXPECT_EQ(f.replica->path(made), std::filesystem::path("Work/c.new"));

    // A backup first steps aside under a name of its own.
    if (c.keepFormer) f.replica->moveLocally(former, work, "c.txt~");
    // f3 now maps to made. The row keeps the kernel's name "c.new" but takes f3's identifier and
    // version.
    const auto changes = f.replica->rebind("f3", made, c.keepFormer);
    EXPECT_EQ(f.inode("f3"), made);
    const auto moved = f.replica->item(made).value();
    EXPECT_EQ(moved.identifier, "f3");
    EXPECT_EQ(moved.filename, "c.new");
    EXPECT_EQ(moved.version, itemOf("f3").itemVersion);
    const auto left = f.replica->item(former);
    // The former inode keeps a row only when asked. Its row then gets a local identifier that
    // still resolves back to the former inode; otherwise the returned changes delete it under
    // "c.txt".
    EXPECT_EQ(left.has_value(), c.keepFormer);
    if (left) {
      EXPECT_TRUE(isLocalIdentifier(left->identifier)) << left->identifier;
      EXPECT_EQ(left->filename, "c.txt~");
      EXPECT_EQ(f.replica->inodeOf(left->identifier), former);
    } else {
      EXPECT_EQ(changes.deleted, (std::vector<Deletion>{{work.inode, former, "c.txt"}}));
    }

    // The service lists f3 under its own name: the row follows it, at the inode taken over.
    auto listing = tree();
    listing.push_back(file("f9", "w1", "other.txt"));
    // A full listing naming f3 "c.txt" renames the taken-over inode, not the former one.
    f.replica->replaceWorkingSet(snapshots(listing), bytesOf("a2"));
    EXPECT_EQ(f.replica->child(work.inode, "c.txt")->inode, made);
    // A local row stays although the service never lists it.
    EXPECT_EQ(f.replica->item(former).has_value(), c.keepFormer);
  }
}

// Staged writes are journalled, updated, read back across a reopen and removed.
TEST(Replica, StagingJournal) {
  ReplicaFixture f;
  f.replica->replaceWorkingSet(snapshots(tree()), bytesOf("a1"));
  StagedWrite edit{.inode = f.inode("f1"),
                   .identifier = "f1",
                   .relativePath = "Work/Docs/a.txt",
                   .stagingName = "s1",
                   .baseVersion = itemOf("f1").itemVersion,
                   .nextAttemptAt = f.now + 5s};
  // A provisional identifier gets its own inode, distinct from f1's.
  StagedWrite created{.inode = f.replica->assignInode("provisional-1"),
                      .identifier = "provisional-1",
                      .provisional = true,
                      .relativePath = "Work/new.txt",
                      .stagingName = "s2",
                      .nextAttemptAt = f.now + 1s};
  // addStagedWrite returns the row id, which is stored back so the structs compare equal.
  edit.row = f.replica->addStagedWrite(edit);
  created.row = f.replica->addStagedWrite(created);
  EXPECT_NE(created.inode, edit.inode);
  // Ordered by next attempt: created (+1s) comes before edit (+5s).
  EXPECT_EQ(f.replica->stagedWrites(), (std::vector<StagedWrite>{created, edit}));

  edit.state = StagedState::sending;
  edit.attempts = 1;
  edit.nextAttemptAt = f.now;
  f.replica->updateStagedWrite(edit);
  f.reopen();
  // After the update edit's next attempt is now, so it leads, and the update survived the reopen.
  EXPECT_EQ(f.replica->stagedWrites(), (std::vector<StagedWrite>{edit, created}));
  EXPECT_EQ(f.replica->stagedWrite(edit.inode), edit);
  // Each pending staged file pairs its relative path with the staging folder joined to its staging
  // name.
  EXPECT_EQ(f.replica->pendingStagedFiles(),
            (std::vector<StagedFile>{{"Work/Docs/a.txt", f.staging / "s1"}, {"Work/new.txt", f.staging / "s2"}}));

  f.replica->removeStagedWrite(edit.row);
  // Removing the same row twice does not throw.
  f.replica->removeStagedWrite(edit.row);
  EXPECT_FALSE(f.replica->stagedWrite(edit.inode));
  try {
    // Updating a removed write throws ReplicaError with kind noSuchStagedWrite and the row id.
    f.replica->updateStagedWrite(edit);
    ADD_FAILURE() << "updated a removed write";
  } catch (const ReplicaError& e) {
    EXPECT_EQ(e.kind, ReplicaError::Kind::noSuchStagedWrite);
    EXPECT_EQ(e.row, edit.row);
  }
  EXPECT_EQ(f.replica->stagedWrites(), std::vector<StagedWrite>{created});
}

// A replica written before held names were kept gains their table; a hold is read back whole.
TEST(Replica, HeldNamesComeToAnOlderReplicaAndSurviveAReopen) {
  ReplicaFixture f;
  f.replica.reset();
  std::filesystem::remove(f.file);
  {
    auto c = sqlite::Connection::open(f.file, {});
    // Only the first migration from rows::migrations, at the fixture's time.
    sqlite::migrate(c, {rows::migrations(f.now).front()});
  }
  f.reopen();
  f.replica->replaceWorkingSet(snapshots(tree()), bytesOf("a1"));
  ReplicaItem item = *f.replica->item(f.inode("f1"));
  // Decorations are set so the round trip covers that field as well.
  item.decorations = std::vector<std::string>{"conflict"};
  const HeldName hold{"Work/Docs/a.txt~", item, "Work/Docs/a.txt", false};
  f.replica->putHold(hold);
  HeldName replaced = hold;
  replaced.name = "Work/b.txt~";
  replaced.replaced = true;
  // A hold under another name is added beside the first, not over it.
  f.replica->putHold(replaced);
  f.reopen();
  auto holds = f.replica->holds();
  // holds() is sorted here because its order is not part of what is checked.
  std::sort(holds.begin(), holds.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  EXPECT_EQ(holds, (std::vector<HeldName>{hold, replaced}));

  f.replica->removeHold(hold.name);
  // Removing a hold twice does not throw, and only the other hold remains.
  f.replica->removeHold(hold.name);
  EXPECT_EQ(f.replica->holds(), std::vector<HeldName>{replaced});
}

// Changes journalled here and not yet answered are what the mount shows: an enumeration that
// still has the old name, or the item removed here, changes neither; once the journal row is
// gone the service's word counts again. The journal survives a reopen.
TEST(Replica, AnEnumerationKeepsChangesJournalledHere) {
  ReplicaFixture f;
  f.replica->replaceWorkingSet(snapshots(tree()), bytesOf("a1"));
  const Inode moved = f.inode("f3");
  const Inode removed = f.inode("f2");
  const auto docs = f.replica->item(f.inode("d1")).value();
  f.replica->moveLocally(moved, docs, "renamed.md");
  // addNamespaceOp returns the journal row id used to remove it later.
  const std::int64_t move =
      f.replica->addNamespaceOp({0, NamespaceKind::retype, moved, docs.inode, "renamed.md", true, true});
  // The remove op is journalled before the item is removed locally.
  f.replica->addNamespaceOp({0, NamespaceKind::remove, removed, 0, ""});
  f.replica->removeLocally(removed);
  f.reopen();
  // Both ops survive the reopen, in the order they were added.
  ASSERT_EQ(f.replica->namespaceOps().size(), 2u);
  EXPECT_EQ(f.replica->namespaceOps()[0].kind, NamespaceKind::retype);

  // The service still names f3 "c.txt" in w1 and still lists f2, yet neither journalled change is
  // undone.
  f.replica->applyChanges(snapshots({changed(itemOf("f3"), [](auto&) {}), changed(itemOf("f2"), [](auto&) {})}), {},
                          bytesOf("a2"));
  EXPECT_EQ(f.replica->path(moved), std::filesystem::path("Work/Docs/renamed.md"));
  EXPECT_FALSE(f.replica->item(removed).has_value());

  // With the move's journal row gone, the next update puts f3 back under the service's name; the
  // remove op stays.
  f.replica->removeNamespaceOp(move);
  f.replica->applyChanges(snapshots({changed(itemOf("f3"), [](auto&) {})}), {}, bytesOf("a3"));
  EXPECT_EQ(f.replica->path(moved), std::filesystem::path("Work/c.txt"));
}

}  // namespace
}  // namespace orvane::fileprovider::host
