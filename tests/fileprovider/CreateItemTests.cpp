#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "fileprovider/OrvaneItem.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/log/Log.h"
#include "tests/fileprovider/ExtensionExpectations.h"
#include "tests/fileprovider/ExtensionFixture.h"

namespace orvane::test {
namespace {

namespace fp = fileprovider;

constexpr auto kLimit = std::chrono::seconds(30);

const std::string kRatio = "\u2236";
const std::string kDivisionSlash = "\u2215";

fp::ItemProperties templateOf(std::string id, std::string parent, std::string name,
                              std::optional<fp::ContentType> type) {
  fp::ItemProperties p;
  p.itemIdentifier = std::move(id);
  p.parentItemIdentifier = std::move(parent);
  p.filename = std::move(name);
  p.contentType = std::move(type);
  return p;
}

const SyncItem& rowOf(const fp::ItemPtr& item) { return dynamic_cast<const extension::OrvaneItem&>(*item).syncItem(); }

// The service's write requests: uploads and creations.
std::size_t writes(const testing::FakeService& service) {
  std::size_t n = 0;
  for (const auto& r : service.requests()) n += r.method != "GET";
  return n;
}

// Workspace "w1" with folder "d1", on the service and in the mirror, and a contents file.
struct CreateFixture : ExtensionFixture {
  CreateFixture() {
    service.addWorkspace("q1", "w1", "Design");
    service.addFolder("q1", "w1", std::nullopt, "d1", "Docs");
    db->upsert({row("w1", std::nullopt, "workspace", "Design"), row("d1", "w1", "folder", "Docs")});
    std::ofstream(contents, std::ios::binary) << "new contents";
  }
  std::shared_ptr<SyncDatabase> db = openDatabase();
  std::filesystem::path contents = home.path() / "contents";
};

// A progress that never finishes fails here rather than hanging the suite.
void expectFinished(const fp::ProgressPtr& progress) {
  ASSERT_TRUE(progress);
  EXPECT_TRUE(progress->waitUntilFinished(kLimit));
  EXPECT_EQ(progress->completedUnitCount(), 100);
  EXPECT_EQ(progress->totalUnitCount(), 100);
}

// What is never synchronised is refused before the database is consulted: an instance whose
// database failed to open refuses it the same way, and logs nothing about the database.
TEST(CreateItem, RefusalsComeBeforeTheDatabase) {
  ExtensionFixture f;
  const auto file = SyncDatabase::appGroupURL();
  std::filesystem::create_directories(file);  // not a database
  f.start();
  const auto contents = f.home.path() / "contents";

  struct Case {
    std::string name;
    std::optional<fp::ContentType> type;
  };
  const Case refused[] = {
      {".DS_Store", fp::ContentType::data()},
      {"Icon\r", std::nullopt},
      {"._report.pdf", fp::ContentType::data()},
      {"~$budget.xlsx", fp::ContentType::data()},
      {"draft.TMP", fp::ContentType::data()},
      {"Old.Tmp", fp::ContentType::folder()},
      {"plan.OCanvas", std::nullopt},
      {"site.olink", fp::ContentType::data()},
      {"ordinary.txt", fp::ContentType::symbolicLink()},
      {"Ordinary", fp::ContentType::aliasFile()},
  };
  auto runTable = [&] {
    for (const auto& c : refused) {
      for (auto options : {fp::CreateItemOptions{}, fp::createItemOption::mayAlreadyExist}) {
        SCOPED_TRACE(c.name + " options " + std::to_string(options.rawValue));
        log::ScopedCapture capture;
        auto reply = f.host.createItem("q1", templateOf("tpl", "w1", c.name, c.type), {}, contents, options);
        EXPECT_EQ(fp::errorIdentity(reply.error), excludedFromSync);
        EXPECT_EQ(reply.item, nullptr);
        EXPECT_FALSE(reply.shouldFetchContent);
        EXPECT_TRUE(reply.stillPending.empty());
        EXPECT_TRUE(reply.progress->isFinished());  // answered before the entry returned
        EXPECT_TRUE(capture.sink().messages().empty());
      }
    }
  };
  runTable();
  // The same instance answers an ordinary name from its missing database.
  auto ordinary = f.host.createItem("q1", templateOf("tpl", "w1", "ordinary.txt", std::nullopt), {}, contents);
  EXPECT_EQ(fp::errorIdentity(ordinary.error), cannotSynchronize);
  expectFinished(ordinary.progress);

  std::filesystem::remove_all(file);
  f.host.relaunch("q1");
  runTable();
  EXPECT_TRUE(f.service.requests().empty());
  f.host.verify();
}

// The type decides between folder and file by equality: only the folder type makes a folder,
// any other type or none a file. File names go to the write-back as typed; folder names are
// turned back from their look-alike characters here.
TEST(CreateItem, FoldersAndFilesReachTheServiceUnderTheirNames) {
  CreateFixture f;
  f.start();
  struct Case {
    std::string name;
    std::optional<fp::ContentType> type;
    std::string entity;
    std::string serviceName;
  };
  const Case cases[] = {
      {"Plans", fp::ContentType::folder(), "folder", "Plans"},
      {"Q1" + kRatio + " review", fp::ContentType::folder(), "folder", "Q1" + kRatio + " review"},
      {"in" + kDivisionSlash + "out", fp::ContentType::folder(), "folder", "in/out"},
      {"a:b", fp::ContentType::folder(), "folder", "a:b"},
      {"notes.txt", std::nullopt, "file", "notes.txt"},
      {"10:30 plan.txt", fp::ContentType::data(), "file", "10:30 plan.txt"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string templateId = "tpl-" + std::to_string(n++);
    auto reply = f.host.createItem("q1", templateOf(templateId, "d1", c.name, c.type), {}, f.contents);
    ASSERT_EQ(reply.error, nullptr) << fp::errorDescription(reply.error);
    ASSERT_TRUE(reply.item);
    const SyncItem& made = rowOf(reply.item);
    EXPECT_EQ(made.entity, c.entity);
    EXPECT_EQ(made.name, c.serviceName);
    EXPECT_EQ(made.parentId, "d1");
    EXPECT_EQ(reply.item->filename(), made.finderName);
    EXPECT_FALSE(reply.shouldFetchContent);
    EXPECT_TRUE(reply.stillPending.empty());
    expectFinished(reply.progress);
    EXPECT_EQ(f.db->item(made.id), made);
    EXPECT_FALSE(f.db->opResume(templateId).has_value());
    if (c.entity == "file") {
      EXPECT_EQ(f.service.versions(made.id).size(), 1u);
    }
  }
  EXPECT_EQ(f.service.requests("POST", "folders").size(), 4u);
  EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 2u);
  f.host.verify();
}

// Neither the root nor the trash has a row: nothing is created there, and nothing there can
// already exist. A file without contents cannot be created, only matched.
TEST(CreateItem, ParentsWithoutRowsAndFilesWithoutContents) {
  CreateFixture f;
  f.start();
  struct Case {
    std::string parent;
    std::optional<fp::ContentType> type;
    bool withContents;
    fp::CreateItemOptions options;
    std::optional<fp::ErrorIdentity> error;  // none: the empty answer
  };
  const std::string root(fp::rootContainer), trash(fp::trashContainer);
  const auto mayExist = fp::createItemOption::mayAlreadyExist;
  const Case cases[] = {
      {root, fp::ContentType::folder(), false, {}, noSuchItem},
      {root, std::nullopt, true, {}, noSuchItem},
      {trash, fp::ContentType::folder(), false, {}, noSuchItem},
      {trash, fp::ContentType::data(), true, {}, noSuchItem},
      {root, fp::ContentType::folder(), false, mayExist, std::nullopt},
      {trash, std::nullopt, true, mayExist, std::nullopt},
      {"w1", std::nullopt, false, {}, cannotSynchronize},
      {"w1", fp::ContentType::data(), false, {}, cannotSynchronize},
      {"w1", std::nullopt, false, mayExist, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parent + (c.type ? " " + c.type->identifier() : " untyped") +
                 (c.withContents ? " contents" : "") + (c.options.empty() ? "" : " mayAlreadyExist"));
    auto contents = c.withContents ? std::optional(f.contents) : std::nullopt;
    auto reply = f.host.createItem("q1", templateOf("tpl", c.parent, "Design", c.type), {}, contents, c.options);
    EXPECT_EQ(reply.item, nullptr);
    EXPECT_EQ(fp::errorIdentity(reply.error), c.error);
    expectFinished(reply.progress);
  }
  EXPECT_EQ(writes(f.service), 0u);
  f.host.verify();
}

// mayAlreadyExist matches a live child of the parent: files on their stored Finder name against
// the typed name turned back, folders on their service name. Nothing is written.
TEST(CreateItem, MayAlreadyExistAnswersTheMatchingLiveChild) {
  CreateFixture f;
  SyncItem slashed = row("f-slash", "d1", "file", "a/b");
  slashed.extension = "txt";
  slashed.finderName = "a/b.txt";
  SyncItem report = row("f-report", "d1", "file", "report");
  report.extension = "pdf";
  report.finderName = "report.pdf";
  SyncItem trashed = row("f-old", "d1", "file", "old");
  trashed.finderName = "old.txt";
  trashed.trashedAt = "2026-02-01T00:00:00Z";
  SyncItem folder = row("d-xy", "d1", "folder", "x/y");
  folder.finderName = "x/y";
  SyncItem plans = row("d-plans", "d1", "folder", "Plans");
  plans.finderName = "Plans shown";
  SyncItem trashedFolder = row("d-gone", "d1", "folder", "gone");
  trashedFolder.trashedAt = "2026-02-01T00:00:00Z";
  f.db->upsert({slashed, report, trashed, folder, plans, trashedFolder});
  f.start();

  const auto file = std::nullopt;
  const auto dir = fp::ContentType::folder();
  struct Case {
    std::string name;
    std::optional<fp::ContentType> type;
    std::optional<std::string> match;  // none: the empty answer
  };
  const Case cases[] = {
      {"a" + kDivisionSlash + "b.txt", file, "f-slash"},
      {"report.pdf", file, "f-report"},
      {"report", file, std::nullopt},  // the service name is not the file's Finder name
      {"old.txt", file, std::nullopt},
      {"x" + kDivisionSlash + "y", file, std::nullopt},  // a folder never matches a file
      {"x" + kDivisionSlash + "y", dir, "d-xy"},
      {"x:y", dir, std::nullopt},  // ":" is itself on Linux, never a stand-in for "/"
      {"Plans", dir, "d-plans"},
      {"Plans shown", dir, std::nullopt},  // folders match on their service name
      {"gone", dir, std::nullopt},
      {"report", dir, std::nullopt},  // a file never matches a folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.type ? " folder" : " file"));
    auto reply = f.host.createItem("q1", templateOf("tpl", "d1", c.name, c.type), {}, std::nullopt,
                                   fp::createItemOption::mayAlreadyExist);
    EXPECT_EQ(reply.error, nullptr);
    expectFinished(reply.progress);
    if (!c.match) {
      EXPECT_EQ(reply.item, nullptr);
      continue;
    }
    ASSERT_TRUE(reply.item);
    EXPECT_EQ(reply.item->itemIdentifier(), *c.match);
    EXPECT_EQ(reply.item->filename(), f.db->item(*c.match)->finderName);
  }
  EXPECT_TRUE(f.service.requests().empty());
  f.host.verify();
}

// A failed creation keeps its resume row, so the next attempt with the same template id goes on
// from it; a good one clears the row, only after it has answered and before its progress ends.
TEST(CreateItem, ResumeRowsOutliveFailuresAndGoAfterTheReply) {
  CreateFixture f;
  f.start();
  struct Case {
    std::string templateId;
    std::optional<fp::ContentType> type;
    std::string failingPath;
    std::string kind;
  };
  const Case cases[] = {
      {"tpl-file", std::nullopt, "files/regular", "create_file"},
      {"tpl-folder", fp::ContentType::folder(), "folders", "create_folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templateId);
    const auto itemTemplate = templateOf(c.templateId, "w1", "Made", c.type);
    f.service.scriptError("POST", c.failingPath, 503);
    auto failed = f.host.createItem("q1", itemTemplate, {}, f.contents);
    EXPECT_EQ(fp::errorIdentity(failed.error), serverUnreachable);
    expectFinished(failed.progress);
    ASSERT_TRUE(f.db->opResume(c.templateId).has_value());
    EXPECT_EQ(f.db->opResume(c.templateId)->kind, c.kind);

    // Called as the system calls it, the reply held until the entry has returned its progress.
    std::promise<fp::ProgressPtr> returned;
    std::shared_future<fp::ProgressPtr> progressOfCall = returned.get_future().share();
    struct AtReply {
      fp::ItemPtr item;
      std::exception_ptr error;
      bool rowKept = false;
      bool progressFinished = true;
    };
    std::promise<AtReply> replied;
    auto db = f.db;
    const std::string templateId = c.templateId;
    auto extension = f.host.extension("q1");
    returned.set_value(extension->createItem(
        std::make_shared<fp::ItemSnapshot>(itemTemplate), {}, f.contents, {},
        [&replied, db, templateId, progressOfCall](fp::ItemPtr item, fp::ItemFields, bool, std::exception_ptr error) {
          const auto progress = progressOfCall.get();
          replied.set_value({std::move(item), std::move(error), db->opResume(templateId).has_value(),
                             progress->isFinished()});
        }));
    auto future = replied.get_future();
    ASSERT_EQ(future.wait_for(kLimit), std::future_status::ready);
    const AtReply atReply = future.get();
    ASSERT_EQ(atReply.error, nullptr) << fp::errorDescription(atReply.error);
    EXPECT_TRUE(atReply.rowKept);
    EXPECT_FALSE(atReply.progressFinished);
    expectFinished(progressOfCall.get());
    EXPECT_FALSE(f.db->opResume(c.templateId).has_value());
    EXPECT_EQ(rowOf(atReply.item).name, "Made");
  }
  // The kept file row spared the second attempt another upload.
  EXPECT_EQ(f.service.requests("POST", "files/generate-upload-url").size(), 1u);
  EXPECT_EQ(f.service.requests("POST", "files/regular").size(), 2u);
  EXPECT_EQ(f.service.requests("POST", "folders").size(), 2u);
  f.host.verify();
}

}  // namespace
}  // namespace orvane::test
