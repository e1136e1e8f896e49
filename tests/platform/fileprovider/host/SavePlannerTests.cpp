/*
 * Table tests for the save planner's pure functions. planRename maps what the source and target
 * names hold, plus two flags, to an action and to whether the target is dropped. planUnlink maps a
 * name's state and a replaced flag to an unlink action, and renameChangesExtension tells whether a
 * rename alters a file's extension. Each row runs under SCOPED_TRACE, so a failure names its row.
 */
#include <gtest/gtest.h>

#include "platform/fileprovider/host/SavePlanner.h"

namespace orvane::fileprovider::host {
namespace {

TEST(SavePlanner, Renames) {
  using H = NameHolds;
  using A = RenameAction;
  struct Case {
    const char* name;
    RenameFacts facts;
    RenamePlan plan;
  };
  // Each row gives what the source name holds, what the target holds, then two flags. In these
  // rows dropTarget is true exactly where the target holds a local-only file.
  const Case cases[] = {
      {"gedit: unsent temp over the document", {H::localOnly, H::synced, false, false}, {A::foldIntoTarget, false}},
      {"download: unsent part to a free name", {H::localOnly, H::nothing, false, false}, {A::moveLocal, false}},
      {"unsent over unsent", {H::localOnly, H::localOnly, false, false}, {A::moveLocal, true}},
      {"unsent over a held name", {H::localOnly, H::held, true, false}, {A::foldIntoTarget, false}},
      {"vim: document to its backup name", {H::synced, H::nothing, true, false}, {A::hold, false}},
      {"vim again: over the old local backup", {H::synced, H::localOnly, true, false}, {A::hold, true}},
      {"held back to its name", {H::held, H::nothing, false, true}, {A::unhold, false}},
      {"held to another backup name", {H::held, H::nothing, true, false}, {A::hold, false}},
      {"held to an ordinary free name", {H::held, H::nothing, false, false}, {A::plainRename, false}},
      {"synced over synced", {H::synced, H::synced, false, false}, {A::replaceThenMove, false}},
      {"synced over synced, keep-local name", {H::synced, H::synced, true, false}, {A::replaceThenMove, false}},
      {"synced to a free name", {H::synced, H::nothing, false, false}, {A::plainRename, false}},
      {"synced over an unsent file", {H::synced, H::localOnly, false, false}, {A::plainRename, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RenamePlan plan = planRename(c.facts);
    EXPECT_EQ(plan.action, c.plan.action);
    EXPECT_EQ(plan.dropTarget, c.plan.dropTarget);
  }
}

TEST(SavePlanner, Unlinks) {
  struct Case {
    NameHolds name;
    bool replaced;
    UnlinkAction action;
  };
  const Case cases[] = {
      {NameHolds::localOnly, false, UnlinkAction::dropLocal},
      {NameHolds::held, true, UnlinkAction::dropHold},
      {NameHolds::held, false, UnlinkAction::deleteHeld},
      {NameHolds::synced, false, UnlinkAction::plainDelete},
  };
  for (const auto& c : cases) {
    // The trace packs a row into one number: twice the enum value, plus one when replaced. That
    // gives each row here a distinct label, for example held with replaced set versus held without
    // it.
    SCOPED_TRACE(static_cast<int>(c.name) * 2 + c.replaced);
    EXPECT_EQ(planUnlink(c.name, c.replaced), c.action);
  }
}

// Renames the service's rename cannot give: a file's extension added, changed or dropped.
TEST(SavePlanner, RenamesThatChangeAnExtension) {
  struct Case {
    bool folder;
    const char* from;
    const char* to;
    bool changes;
  };
  // Renames between dot-prefixed names, or between names with no dot, are not extension changes.
  // The folder row shows that a dotted folder name counts as no extension either.
  const Case cases[] = {
      {false, "a.txt", "a.md", true},        {false, "b.txt", "b", true},
      {false, "x.lock", "x", true},          {false, "notes", "notes.txt", true},
      {false, "a.txt", "b.txt", false},      {false, "README", "LICENSE", false},
      {false, ".bashrc", ".profile", false}, {true, "photos.2024", "photos", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(renameChangesExtension(c.folder, c.from, c.to), c.changes);
  }
}

}  // namespace
}  // namespace orvane::fileprovider::host
