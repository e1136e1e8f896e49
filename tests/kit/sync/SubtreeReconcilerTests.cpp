/*
 * Tests SubtreeReconciler, which compares the container ids the service still reports against the
 * local mirror. It picks the top-most live containers that vanished, and prune then removes them.
 * Trashed or locally purged rows are never roots, and a live child under a trashed parent becomes
 * a root of its own. prune tombstones only the roots and deletes each whole subtree.
 */
#include "kit/sync/SubtreeReconciler.h"

#include <gtest/gtest.h>

#include "DatabaseFixture.h"

namespace orvane {
namespace {

using IdSet = std::set<std::string>;
using test::makeItem;

// Mirror shape: W → F → G → f, plus trashed T under W holding H, and purged P under W.
std::vector<SyncItem> mirror() {
  auto trashed = makeItem("T", "q1", "W", "folder");
  trashed.trashedAt = "t";
  auto purged = makeItem("P", "q1", "W", "folder");
  purged.locallyPurged = true;
  purged.trashedAt = "t";
  return {makeItem("W", "q1", std::nullopt, "workspace"), makeItem("F", "q1", "W", "folder"),
          makeItem("G", "q1", "F", "folder"),             makeItem("f", "q1", "G", "file"),
          trashed,                                        purged,
          makeItem("H", "q1", "T", "folder")};
}

// An absent or empty listing yields no roots. When W is gone, H is a separate root because its
// trashed parent T does not link it to W.
TEST(SubtreeReconciler, PicksTheTopMostMissingLiveContainers) {
  struct Case {
    std::string what;
    std::optional<IdSet> accessible;
    IdSet roots;
  } cases[] = {
      {"absent", std::nullopt, {}},
      {"empty", IdSet{}, {}},
      {"all there", IdSet{"W", "F", "G", "H"}, {}},
      {"folder subtree gone", IdSet{"W", "H"}, {"F"}},
      {"workspace gone", IdSet{"X"}, {"W", "H"}},
      {"parent trashed: the child is a root", IdSet{"W", "F", "G"}, {"H"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SubtreeReconciler::containerRootsToPrune(c.accessible, mirror()), c.roots);
  }
  EXPECT_EQ(SubtreeReconciler::disappearedIds({"a", "b", "c"}, {"b"}), (IdSet{"a", "c"}));
}

TEST(SubtreeReconciler, EmptyFolderAnswersSpareTheirWorkspacesFolders) {
  struct Case {
    std::string what;
    AccessibleContainerListing listing;
    // Each listing pairs the reported ids with workspaces whose folders are spared. Sparing W
    // keeps F but not H, and an empty id list prunes nothing at all.
    IdSet roots;
  } cases[] = {
      {"no ids prunes nothing", {{}, {"W"}}, {}},
      {"live folders of an empty answer are spared", {{"W"}, {"W"}}, {"H"}},
      {"without the spare they go", {{"W"}, {}}, {"F", "H"}},
      {"the workspace itself still goes", {{"X"}, {"W"}}, {"W", "H"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SubtreeReconciler::containerRootsToPrune(c.listing, mirror()), c.roots);
  }
  // A parent chain that loops still ends.
  std::vector<SyncItem> loop{makeItem("A", "q1", "B", "folder"), makeItem("B", "q1", "A", "folder")};
  // A parent loop between A and B terminates and yields no roots.
  EXPECT_EQ(SubtreeReconciler::containerRootsToPrune(AccessibleContainerListing{{"W"}, {"W"}}, loop), (IdSet{}));
}

TEST(SubtreeReconciler, PruneTombstonesEachRootAndDeletesItsSubtree) {
  test::DatabaseFixture f;
  f.db->upsert(mirror());
  // Only the roots F and H are tombstoned; G and f go as F's subtree without tombstones.
  SubtreeReconciler::prune({"F", "H"}, "q1", *f.db);
  EXPECT_TRUE(f.db->isTombstoned("q1", "F"));
  EXPECT_TRUE(f.db->isTombstoned("q1", "H"));
  EXPECT_FALSE(f.db->isTombstoned("q1", "G"));
  for (const char* gone : {"F", "G", "f", "H"}) EXPECT_FALSE(f.db->item(gone).has_value()) << gone;
  EXPECT_TRUE(f.db->item("W").has_value());
}

}  // namespace
}  // namespace orvane
