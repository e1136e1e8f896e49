/*
 * Tests of TransferModel::stage and of the item and option edits that follow it, on a real
 * temporary folder tree. SetUp seeds a domain with one synced server file and builds a drop folder
 * holding nested files, a hidden file, an empty folder, links pointing inside and outside it, a
 * directory link and a FIFO. makeStagingModel wires the model with a mount-lookup callback: it
 * answers for the mounted path, parks the completion of the slow path in held, and answers nothing
 * for any other path. Tests stage through stageAndWait, then compare the sorted rows() view and
 * the database's item rows with the model's items.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>

#include "tests/app/transfer/TransferModelFixture.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
using app::TransferStageSource;
using namespace std::chrono_literals;

// Drops onto a model whose mount lookup knows one synced file and can hold a path's answer.
struct Staging : TransferModelFixture {
  void SetUp() override {
    database->upsertDomain("q1", "acme", "Acme");
    auto report = makeItem("f1", "q1", std::nullopt, "file", "Report.pdf");
    // The expected row holds 1536, so staging drops the fraction of the stored size.
    report.size = 1536.9;
    putItems(*database, {report});

    fs::create_directories(photos / "sub" / "deeper");
    fs::create_directories(photos / "empty");
    fs::create_directories(root / "elsewhere");
    // Of these entries, only regular, non-hidden files reach the expected rows. The hidden file,
    // the links, the FIFO and the empty folder are left out.
    write(photos / "a.jpg", "abc");
    write(photos / ".hidden", "h");
    write(photos / "sub" / "b.jpg", "bbbbb");
    write(photos / "sub" / "deeper" / "c.txt", "");
    write(root / "elsewhere" / "secret.txt", "secret");
    write(root / "note.txt", "note");
    fs::create_symlink(photos / "a.jpg", photos / "link-in");
    fs::create_symlink(root / "elsewhere" / "secret.txt", photos / "link-out");
    fs::create_symlink(root / "elsewhere", photos / "dirlink");
    // A FIFO is a non-regular file, used to show that it is never staged.
    ASSERT_EQ(::mkfifo((photos / "fifo").c_str(), 0600), 0);
  }

  static void write(const fs::path& path, const std::string& bytes) { std::ofstream(path) << bytes; }

  std::unique_ptr<app::TransferModel> makeStagingModel() {
    auto model = std::make_unique<app::TransferModel>(
        [this]() -> std::shared_ptr<const TransferServicing> { return service; },
        [this]() -> std::shared_ptr<const SyncDatabase> { return haveDatabase ? database : nullptr; },
        [this] { return synced; }, [this] { return web; }, [this] { return offline; },
        [this]() -> std::shared_ptr<app::TransferNotifying> { return notifier; },
        TransferTargetStore(defaults::UserDefaults(directory.path() / "group.json")), clock,
        [](const std::string&) {},
        [this](const fs::path& path, auto completion) {
          // The mounted path resolves to server item f1 in domain q1.
          if (path == mounted) return completion("f1", "q1");
          // The completion is kept under the mutex, so the test can answer late from its own
          // thread.
          if (path == slow) {
            std::lock_guard lock(mutex);
            held = completion;
            return;
          }
          // Any other path has no server item, so it is staged as a local file.
          completion(std::nullopt, std::nullopt);
        });
    models.emplace_back(model.get());
    return model;
  }

  void stageAndWait(app::TransferModel& model, std::vector<fs::path> paths) {
    model.stage(std::move(paths), TransferStageSource::panel);
    // stage returns before lookups resolve. Awaiting the resolution task makes the draft and its
    // items visible.
    await(model.pendingStageResolutionTask());
  }

  struct Row {
    std::string kind;
    std::optional<std::string> relativePath;
    std::optional<std::string> orvaneId;
    std::string name;
    std::optional<double> size;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows(const app::TransferModel& model) const {
    std::vector<Row> out;
    for (const auto& i : model.items()) out.push_back({i.kind, i.relativePath, i.orvaneId, i.name, i.size});
    // Local files come in directory order: compare them sorted.
    std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
      // Kind sorts descending, which puts orvane_file before local. Then relativePath sorts
      // ascending, and an empty optional sorts first, so note.txt precedes the Photos entries.
      return a.kind != b.kind ? a.kind > b.kind : a.relativePath < b.relativePath;
    });
    return out;
  }

  fs::path root = directory.path() / "drop";
  fs::path photos = root / "Photos";
  fs::path mounted = "/home/u/Orvane/Acme/Report (2).pdf";
  fs::path slow = "/home/u/Orvane/Acme/slow.pdf";
  std::mutex mutex;  // guards held
  std::function<void(std::optional<std::string>, std::optional<std::string>)> held;
};

TEST_F(Staging, ADropStagesSyncedItemsFirstThenTheRegularFilesOfTheTree) {
  auto model = makeStagingModel();
  stageAndWait(*model, {photos, root / "note.txt", mounted});

  ASSERT_TRUE(model->draft());
  EXPECT_EQ(model->draft()->state, "staged");
  EXPECT_EQ(model->draft()->source, "panel");
  EXPECT_EQ(model->draft()->domainId, "q1");
  // The server item was written by its own pass step, before the walk's rows.
  EXPECT_EQ(model->items().front().orvaneId, "f1");
  const std::vector<Row> expected = {
      {"orvane_file", std::nullopt, "f1", "Report.pdf", 1536},
      {"local", std::nullopt, std::nullopt, "note.txt", 4},
      {"local", "Photos/a.jpg", std::nullopt, "a.jpg", 3},
      {"local", "Photos/sub/b.jpg", std::nullopt, "b.jpg", 5},
      {"local", "Photos/sub/deeper/c.txt", std::nullopt, "c.txt", 0},
  };
  EXPECT_EQ(rows(*model), expected);
  // The model's items match the stored rows in the same order, not only as a set.
  EXPECT_EQ(database->draftItems(model->draft()->id), model->items());
}

TEST_F(Staging, ALookupThatOutlastsItsTimeIsTreatedAsALocalPath) {
  auto model = makeStagingModel();
  // The slow path names a real local file too, so the fallback shows.
  slow = root / "note.txt";
  model->stage({slow}, TransferStageSource::icon);
  ASSERT_TRUE(spinUntil([&] {
    std::lock_guard lock(mutex);
    return held != nullptr;
  }));
  // At 1499 ms nothing is staged. One more millisecond ends the lookup's wait, and the path falls
  // back to a local item.
  clock->advance(1499ms);
  settle();
  EXPECT_FALSE(model->draft());
  clock->advance(1ms);
  await(model->pendingStageResolutionTask());
  ASSERT_EQ(model->items().size(), 1u);
  EXPECT_EQ(model->items()[0].kind, "local");
  EXPECT_EQ(model->draft()->source, "icon");
  // The late answer changes nothing.
  {
    std::lock_guard lock(mutex);
    // Calling the parked completion after the fallback adds no server item.
    held("f1", "q1");
  }
  settle();
  EXPECT_EQ(model->items().size(), 1u);
}

TEST_F(Staging, NothingIsStagedWithoutFilesWithoutAQuivelOrWhenTheDraftCannotBeCreated) {
  struct Case {
    const char* name;
    std::vector<fs::path> paths;
    std::function<void(TransferEnv&)> arrange;
  };
  const Case cases[] = {
      {"empty folder and missing path", {photos / "empty", root / "gone.txt"}, [](TransferEnv&) {}},
      {"links and a FIFO dropped directly", {photos / "link-in", photos / "dirlink", photos / "fifo"},
       [](TransferEnv&) {}},
      {"no synced quivel and no target", {root / "note.txt"}, [](TransferEnv& e) { e.synced.clear(); }},
      {"draft insert refused", {root / "note.txt"},
       [](TransferEnv& e) { e.refuse("INSERT", "transfer_drafts"); }},
      {"draft insert refused, synced file", {mounted},
       [](TransferEnv& e) { e.refuse("INSERT", "transfer_drafts"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all cases, so the synced quivel is restored before each case and
    // the refusing trigger is dropped after it.
    synced = {"q1"};
    c.arrange(*this);
    auto model = makeStagingModel();
    stageAndWait(*model, c.paths);
    settle();
    EXPECT_FALSE(model->draft());
    EXPECT_TRUE(model->items().empty());
    EXPECT_EQ(scalar(*database, "SELECT COUNT(*) FROM transfer_draft_items"), 0);
    // IF EXISTS, because only the last two cases install the trigger.
    database->write([](sqlite::Connection& conn) { conn.execute("DROP TRIGGER IF EXISTS refuse_INSERT_transfer_drafts"); });
  }
  EXPECT_EQ(scalar(*database, "SELECT COUNT(*) FROM transfer_drafts"), 0);
}

TEST_F(Staging, LaterDropsAddToTheStagedDraftButNeverToOneBeingSent) {
  auto model = makeStagingModel();
  stageAndWait(*model, {root / "note.txt"});
  const std::string first = model->draft()->id;
  // Staging does not de-duplicate: each drop of the same path adds its own item.
  stageAndWait(*model, {root / "note.txt"});  // the same file twice: two items
  EXPECT_EQ(model->draft()->id, first);
  EXPECT_EQ(model->items().size(), 2u);

  // Once the draft is marked uploading, the next drop starts a new staged draft, and the first
  // keeps its two items.
  model->persistState(DraftState::uploading);
  stageAndWait(*model, {photos / "a.jpg"});
  EXPECT_NE(model->draft()->id, first);
  EXPECT_EQ(model->draft()->state, "staged");
  EXPECT_EQ(model->items().size(), 1u);
  EXPECT_EQ(database->draftItems(first).size(), 2u);
}

TEST_F(Staging, ARefusedInsertStillShowsWhatTheDraftHolds) {
  auto model = makeStagingModel();
  stageAndWait(*model, {root / "note.txt"});
  const std::string id = model->draft()->id;
  // The other program adds a row; then this program's insert is refused.
  auto other = model->items().front();
  other.id = "from-finder";
  database->addItems({other});
  refuse("INSERT", "transfer_draft_items");

  // The refused insert adds no a.jpg item. The model still shows the stored rows, including the
  // other program's row.
  stageAndWait(*model, {photos / "a.jpg"});
  EXPECT_EQ(model->draft()->id, id);
  EXPECT_EQ(model->items().size(), 2u);
  EXPECT_EQ(database->draftItems(id), model->items());
}

TEST_F(Staging, AnItemLeavesTheListOnlyWhenItsRowWasDeleted) {
  auto model = makeStagingModel();
  stageAndWait(*model, {root / "note.txt", photos / "a.jpg"});
  const auto items = model->items();
  ASSERT_EQ(items.size(), 2u);

  // With the delete refused, the item stays listed because its row was never removed.
  refuse("DELETE", "transfer_draft_items");
  model->removeItem(items[0].id);
  awaitDraftWrites();
  EXPECT_EQ(model->items(), items);

  database->write([](sqlite::Connection& c) { c.execute("DROP TRIGGER refuse_DELETE_transfer_draft_items"); });
  model->removeItem(items[0].id);
  awaitDraftWrites();
  EXPECT_EQ(model->items(), std::vector<TransferDraftItem>{items[1]});
  EXPECT_EQ(database->draftItems(model->draft()->id), model->items());
  // The draft stays when its last item goes.
  model->removeItem(items[1].id);
  awaitDraftWrites();
  EXPECT_TRUE(model->items().empty());
  EXPECT_TRUE(model->draft());
}

TEST_F(Staging, OptionsAreCutToTheirLimits) {
  struct Case {
    const char* name;
    std::optional<std::string> password;
    std::optional<std::int64_t> days;
    std::optional<std::string> storedPassword;
    std::optional<std::int64_t> storedDays;
  };
  const std::string forty = "0123456789012345678901234567890123456789";
  // Thirty-one user-perceived characters, each a letter and a combining accent (two code points).
  std::string accented;
  // Each accented character is three bytes here, so substr(0, 90) keeps exactly thirty of them.
  // The password is therefore cut to 30 user-perceived characters, not 30 bytes.
  for (int i = 0; i < 31; ++i) accented += "e\xCC\x81";
  // Days are clamped to the range 1 to 90: 0 becomes 1, and 365 becomes 90.
  const Case cases[] = {
      {"40 characters, 0 days", forty, 0, forty.substr(0, 30), 1},
      {"accented, 365 days", accented, 365, accented.substr(0, 90), 90},
      {"within limits", "pw", 7, "pw", 7},
      {"nil clears", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  auto model = makeStagingModel();
  stageAndWait(*model, {root / "note.txt"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->updateOptions(c.password, c.days);
    await(model->pendingOptionsWrite());
    EXPECT_EQ(model->draft()->password, c.storedPassword);
    EXPECT_EQ(model->draft()->expireDays, c.storedDays);
    // Only the expiry is compared against the stored draft. The password is checked on the model
    // alone.
    const auto stored = database->activeDraft("q1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->expireDays, c.storedDays);
  }
}

}  // namespace
}  // namespace orvane::test
