/*
 * Tests TestHost, a harness that launches one ReplicatedExtension per domain through a factory,
 * calls its entry points, waits for their completions within a time limit, and reports completions
 * that come twice or never. TreeExtension serves a fixed tree, a folder "Docs" holding five files
 * under the root container, and misbehaves on the identifiers "twice", "never" and "late".
 * TreeEnumerator pages a container's children two at a time and replays a fixed chain of sync
 * anchors. The TestHostTest fixture keeps each extension its factory builds, so tests can reach
 * it. The tests cover faults, fetched-file handover, paging and changes, recorded manager signals,
 * relaunch, and mapping between items and user-visible paths.
 */
#include "platform/fileprovider/host/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <latch>
#include <map>
#include <sstream>
#include <thread>

#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/host/TestHostError.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::fileprovider::host {
namespace {

using namespace std::chrono_literals;

// Builds the minimal properties an item needs; folder() and file() only fix the content type.
ItemProperties entry(ItemIdentifier id, ItemIdentifier parent, std::string name, ContentType type) {
  ItemProperties p;
  p.itemIdentifier = std::move(id);
  p.parentItemIdentifier = std::move(parent);
  p.filename = std::move(name);
  p.contentType = std::move(type);
  return p;
}
ItemProperties folder(ItemIdentifier id, ItemIdentifier parent, std::string name) {
  return entry(std::move(id), std::move(parent), std::move(name), ContentType::folder());
}
ItemProperties file(ItemIdentifier id, ItemIdentifier parent, std::string name) {
  return entry(std::move(id), std::move(parent), std::move(name), ContentType::data());
}

// A fixed tree of items. Identifiers "twice", "never" and "late" misbehave on purpose.
class TreeExtension final : public ReplicatedExtension {
 public:
  // Items are kept in a map keyed by identifier, so children() lists f1 to f5 in identifier order,
  // which matches the names a.txt to e.txt.
  TreeExtension(std::filesystem::path scratch, std::shared_ptr<DomainManagement> management)
      : management(std::move(management)), scratch_(std::move(scratch)) {
    for (auto p : {folder("d1", std::string(rootContainer), "Docs"), file("f1", "d1", "a.txt"),
                   file("f2", "d1", "b.txt"), file("f3", "d1", "c.txt"), file("f4", "d1", "d.txt"),
                   file("f5", "d1", "e.txt")}) {
      items_.emplace(p.itemIdentifier, std::make_shared<ItemSnapshot>(p));
    }
  }
  // Joins the thread that sends the second "late" completion, because that thread captures this.
  ~TreeExtension() override {
    if (late_.joinable()) late_.join();
  }

  void invalidate() override { ++invalidations; }

  ProgressPtr item(const ItemIdentifier& id, ItemCompletion completion) override {
    // The "never" completion is stored but never called, so the host can only give up at its time
    // limit.
    if (id == "never") {
      held_.push_back(std::move(completion));
    } else if (id == "twice") {
      // Completes twice with the same item, which the host must report as completedTwice.
      completion(items_.at("f1"), nullptr);
      completion(items_.at("f1"), nullptr);
    } else if (auto it = items_.find(id); it != items_.end()) {
      completion(it->second, nullptr);
    } else {
      // Any other unknown identifier completes once with noSuchItem.
      completion(nullptr, std::make_exception_ptr(FileProviderError::noSuchItem()));
    }
    return progress::Progress::make();
  }

  ProgressPtr fetchContents(const ItemIdentifier& id, const std::optional<ItemVersion>&,
                            FetchContentsCompletion completion) override {
    // Writes "bytes of <id>" to download-<id> in the scratch folder. The fetch test expects the
    // host to move this file into its own Contents folder.
    auto path = scratch_ / ("download-" + id);
    std::ofstream(path) << "bytes of " << id;
    // The completion runs on a detached thread after this method returns, so the host has to wait
    // for it.
    std::thread([this, path, id, completion] { completion(path, items_.at(id), nullptr); }).detach();
    // A total of -1 is passed through and checked as the reply's progress total.
    return progress::Progress::make(-1);
  }

  std::shared_ptr<Enumerator> enumerator(const ItemIdentifier& container) override;

  ProgressPtr createItem(ItemPtr, ItemFields, std::optional<std::filesystem::path>, CreateItemOptions,
                         ChangeItemCompletion completion) override {
    // Creation and modification always fail with cannotSynchronize, reported once.
    completion(nullptr, {}, false, std::make_exception_ptr(FileProviderError::cannotSynchronize()));
    return progress::Progress::make(1);
  }
  ProgressPtr modifyItem(ItemPtr, ItemVersion, ItemFields, std::optional<std::filesystem::path>, ModifyItemOptions,
                         ChangeItemCompletion completion) override {
    completion(nullptr, {}, false, std::make_exception_ptr(FileProviderError::cannotSynchronize()));
    return progress::Progress::make(1);
  }

  // "late": completes at once, and again once the test opens the gate.
  ProgressPtr deleteItem(const ItemIdentifier& id, ItemVersion, DeleteItemOptions,
                         ErrorCompletion completion) override {
    // Every delete completes immediately. For "late", a second completion follows only after the
    // test counts down releaseLate.
    completion(nullptr);
    if (id == "late") {
      late_ = std::thread([this, completion] {
        releaseLate.wait();
        completion(nullptr);
        // Tells the test that the second completion has been delivered, so that its verify() call
        // sees it.
        lateDone.count_down();
      });
    }
    return progress::Progress::make(1);
  }

  // Linear scan over all items, matching on the parent identifier.
  std::vector<ItemPtr> children(const ItemIdentifier& container) const {
    std::vector<ItemPtr> out;
    for (const auto& [id, item] : items_) {
      if (item->parentItemIdentifier() == container) out.push_back(item);
    }
    return out;
  }

  const std::shared_ptr<DomainManagement> management;
  // Counts invalidate() calls; relaunching the domain is expected to bring this to 1.
  int invalidations = 0;
  std::latch releaseLate{1};
  std::latch lateDone{1};

 private:
  const std::filesystem::path scratch_;
  std::map<ItemIdentifier, ItemPtr> items_;
  std::vector<ItemCompletion> held_;
  std::thread late_;
};

// Pages of two; anchors "a0" -> "a1" (one deletion, more coming) -> "a2" (every child updated).
class TreeEnumerator final : public Enumerator {
 public:
  explicit TreeEnumerator(std::vector<ItemPtr> children) : children_(std::move(children)) {}

  void enumerateItems(std::shared_ptr<EnumerationObserver> observer, Page page) override {
    // The initial page starts at 0, and any later page holds the decimal start index. With five
    // children, the pages are initial→0..2 (next "2"), "2"→2..4 (next "4") and "4"→4..5 (no next),
    // giving batches of 2, 2 and 1.
    std::size_t start = page == initialPageSortedByName() ? 0 : std::stoul(std::string(page.begin(), page.end()));
    std::size_t end = std::min(start + 2, children_.size());
    // An empty range sends no batch but still finishes the page.
    if (start < end) observer->didEnumerate({children_.begin() + start, children_.begin() + end});
    observer->finishEnumerating(end < children_.size() ? std::optional(bytesOf(std::to_string(end))) : std::nullopt);
  }
  void enumerateChanges(std::shared_ptr<ChangeObserver> observer, SyncAnchor from) override {
    // From "a0", one deletion is reported and moreComing is true, so the host asks again from "a1"
    // and gets every child updated with anchor "a2". Any other anchor is echoed back with no
    // changes.
    if (from == bytesOf("a0")) {
      observer->didDeleteItems({"gone"});
      observer->finishEnumeratingChanges(bytesOf("a1"), true);
    } else if (from == bytesOf("a1")) {
      observer->didUpdate(children_);
      observer->finishEnumeratingChanges(bytesOf("a2"), false);
    } else {
      observer->finishEnumeratingChanges(from, false);
    }
  }
  void currentSyncAnchor(std::function<void(std::optional<SyncAnchor>)> completion) override {
    completion(bytesOf("a2"));
  }
  void invalidate() override {}

 private:
  std::vector<ItemPtr> children_;
};

std::shared_ptr<Enumerator> TreeExtension::enumerator(const ItemIdentifier& container) {
  // Enumerating the trash throws, and the host reports this as NSFileProviderErrorDomain -2005.
  if (container == trashContainer) throw FileProviderError::cannotSynchronize();
  return std::make_shared<TreeEnumerator>(children(container));
}

class TestHostTest : public ::testing::Test {
 protected:
  // host_ is declared last, so scratch_ and domain_ already exist when it is built; members are
  // initialised in declaration order. The limit here is 10 seconds.
  TestHostTest() : host_(scratch_.path() / "host", factory(), 10s) { host_.addDomain(domain_); }

  ExtensionFactory factory() {
    // Counts launches and keeps the newest extension, so tests can reach what the host is using.
    return [this](const Domain&, std::shared_ptr<DomainManagement> management) {
      ++launches_;
      extension_ = std::make_shared<TreeExtension>(scratch_.path(), std::move(management));
      return extension_;
    };
  }

  testing::ScratchDirectory scratch_;
  const Domain domain_{"q1", "Quivel"};
  std::shared_ptr<TreeExtension> extension_;
  int launches_ = 0;
  TestHost host_;
};

// Returns the kind of a TestHostError thrown by the call, or nullopt if none is thrown. Other
// exceptions propagate.
std::optional<TestHostError::Kind> hostFault(const std::function<void()>& call) {
  try {
    call();
  } catch (const TestHostError& e) {
    return e.kind;
  }
  return std::nullopt;
}

TEST_F(TestHostTest, FailsACompletionThatComesTwiceOrNever) {
  // These entries answer before they return, so a short limit only shortens the wait for "never".
  TestHost quick(scratch_.path() / "quick", factory(), 200ms);
  quick.addDomain(domain_);
  struct Case {
    const char* identifier;
    std::optional<TestHostError::Kind> fault;
  } cases[] = {
      {"f1", std::nullopt},
      {"twice", TestHostError::Kind::completedTwice},
      {"never", TestHostError::Kind::completionMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    // "twice" fails with completedTwice, and "never" fails with completionMissing after the 200 ms
    // limit.
    EXPECT_EQ(hostFault([&] { quick.item("q1", c.identifier); }), c.fault);
  }
  EXPECT_EQ(hostFault([&] { quick.item("nowhere", "f1"); }), TestHostError::Kind::unknownDomain);
  EXPECT_EQ(hostFault([&] { quick.performAction("q1", "act", {}); }), TestHostError::Kind::notOffered);
  // The faults were already thrown by the calls, and verify() does not raise them again.
  EXPECT_NO_THROW(quick.verify());
}

TEST_F(TestHostTest, ReportsACompletionThatComesAgainAfterTheCall) {
  // The first completion arrives before the call returns, so the reply has no error and verify()
  // passes until the gate is opened.
  auto reply = host_.deleteItem("q1", "late");
  EXPECT_FALSE(reply.error);
  EXPECT_NO_THROW(host_.verify());
  extension_->releaseLate.count_down();
  extension_->lateDone.wait();
  // The second completion arrived after the call had finished, so it is only caught by the later
  // verify().
  EXPECT_EQ(hostFault([&] { host_.verify(); }), TestHostError::Kind::completedTwice);
}

TEST_F(TestHostTest, TakesTheFileAFetchHandsOver) {
  auto reply = host_.fetchContents("q1", "f2");
  ASSERT_FALSE(reply.error);
  ASSERT_TRUE(reply.contents);
  // The host takes over the fetched file: it is moved into host/Contents, removed from the scratch
  // folder, and its bytes are kept.
  EXPECT_EQ(reply.contents->parent_path(), scratch_.path() / "host" / "Contents");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "download-f2"));
  std::ifstream in(*reply.contents);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "bytes of f2");
  EXPECT_EQ(reply.item->itemIdentifier(), "f2");
  EXPECT_EQ(reply.progress->totalUnitCount(), -1);
}

TEST_F(TestHostTest, ListsWholeContainersAndFollowsChanges) {
  auto listing = host_.enumerateItems("q1", "d1");
  ASSERT_FALSE(listing.error);
  // Five children in pages of two give three pages with batches of 2, 2 and 1, in identifier
  // order.
  EXPECT_EQ(listing.pages, 3u);
  EXPECT_EQ(listing.batchSizes, (std::vector<std::size_t>{2, 2, 1}));
  std::vector<std::string> names;
  for (const auto& item : listing.items) names.push_back(item->filename());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));

  // Starting from "a0", the host follows moreComing through "a1". The result holds one deleted
  // batch, then one updated batch of all five children, ending at "a2".
  auto changes = host_.enumerateChanges("q1", "d1", bytesOf("a0"));
  ASSERT_FALSE(changes.error);
  EXPECT_EQ(changes.deleted, (std::vector<ItemIdentifier>{"gone"}));
  EXPECT_EQ(changes.updated.size(), 5u);
  ASSERT_EQ(changes.batches.size(), 2u);
  EXPECT_EQ(changes.batches[0].kind, ChangeBatch::Kind::deleted);
  EXPECT_EQ(changes.batches[1].kind, ChangeBatch::Kind::updated);
  EXPECT_EQ(changes.anchor, bytesOf("a2"));

  // From the newest anchor there are no batches, and the anchor is returned unchanged.
  auto same = host_.enumerateChanges("q1", "d1", bytesOf("a2"));
  EXPECT_TRUE(same.batches.empty());
  EXPECT_EQ(same.anchor, bytesOf("a2"));
  EXPECT_EQ(host_.currentSyncAnchor("q1", "d1").anchor, bytesOf("a2"));

  auto refused = host_.enumerateItems("q1", std::string(trashContainer));
  EXPECT_EQ(errorIdentity(refused.error), (ErrorIdentity{"NSFileProviderErrorDomain", -2005}));
}

TEST_F(TestHostTest, RecordsSignalsInOrderAndCanHaveNoManager) {
  // The extension received this management object at launch; manager() yields the manager for the
  // given domain.
  auto manager = extension_->management->manager(domain_);
  ASSERT_TRUE(manager);
  std::vector<std::exception_ptr> completions;
  auto keep = [&](std::exception_ptr e) { completions.push_back(e); };
  manager->signalErrorResolved(std::make_exception_ptr(FileProviderError::serverUnreachable()), keep);
  manager->signalEnumerator(std::string(workingSet), keep);
  // The signal error applies only to later signals: completions[0] has no error, while
  // completions[2] carries -2005.
  host_.setSignalError(std::make_exception_ptr(FileProviderError::cannotSynchronize()));
  manager->signalEnumerator("d1", keep);

  // Waits until three signals are recorded, and returns them in the order they were sent.
  auto signals = host_.waitForSignals(3);
  ASSERT_EQ(signals.size(), 3u);
  EXPECT_EQ(signals[0].kind, Signal::Kind::errorResolved);
  EXPECT_EQ(signals[0].error, (ErrorIdentity{"NSFileProviderErrorDomain", -1004}));
  EXPECT_EQ(signals[1].kind, Signal::Kind::enumerator);
  EXPECT_EQ(signals[1].container, workingSet);
  EXPECT_EQ(signals[2].container, "d1");
  for (const auto& s : signals) EXPECT_EQ(s.domain, "q1");
  ASSERT_EQ(completions.size(), 3u);
  EXPECT_FALSE(completions[0]);
  EXPECT_EQ(errorIdentity(completions[2]), (ErrorIdentity{"NSFileProviderErrorDomain", -2005}));

  // A disabled manager makes manager() return null, and so does an unknown domain such as q2.
  host_.setManagerAvailable("q1", false);
  EXPECT_FALSE(extension_->management->manager(domain_));
  host_.setManagerAvailable("q1", true);
  EXPECT_TRUE(extension_->management->manager(domain_));
  EXPECT_FALSE(extension_->management->manager(Domain{"q2", "Other"}));

  // Keeps the old extension to check that relaunch invalidated it once, launched a second one, and
  // replaced it in the host.
  auto first = extension_;
  host_.relaunch("q1");
  EXPECT_EQ(launches_, 2);
  EXPECT_EQ(first->invalidations, 1);
  EXPECT_NE(host_.extension("q1"), first);
}

TEST_F(TestHostTest, UserVisiblePlacesFollowTheItems) {
  std::optional<std::filesystem::path> url;
  // A user-visible path is host/Domains/<domain display name>/ followed by the parent folders'
  // names and the filename, so f3 maps to Quivel/Docs/c.txt.
  extension_->management->manager(domain_)->getUserVisibleURL(
      "f3", [&](std::optional<std::filesystem::path> u, std::exception_ptr) { url = u; });
  auto expected = scratch_.path() / "host" / "Domains" / "Quivel" / "Docs" / "c.txt";
  EXPECT_EQ(url, expected);

  // The domain folder itself maps to the root container. An unknown name inside it, or a path
  // outside the host, yields error -1005 and no item.
  struct Case {
    std::filesystem::path path;
    std::optional<ItemIdentifier> item;
  } cases[] = {
      {expected, "f3"},
      {scratch_.path() / "host" / "Domains" / "Quivel", std::string(rootContainer)},
      {scratch_.path() / "host" / "Domains" / "Quivel" / "Docs" / "zz.txt", std::nullopt},
      {scratch_.path() / "elsewhere" / "Docs", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<ItemIdentifier> item;
    std::optional<DomainIdentifier> domain;
    std::exception_ptr error;
    host_.management()->getIdentifierForUserVisibleFile(
        c.path, [&](auto i, auto d, auto e) { item = i, domain = d, error = e; });
    EXPECT_EQ(item, c.item);
    if (c.item) {
      EXPECT_EQ(domain, "q1");
    } else {
      EXPECT_EQ(errorIdentity(error), (ErrorIdentity{"NSFileProviderErrorDomain", -1005}));
    }
  }
}

}  // namespace
}  // namespace orvane::fileprovider::host
