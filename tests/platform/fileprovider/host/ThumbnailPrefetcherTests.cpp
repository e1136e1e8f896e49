/*
 * Tests the thumbnail prefetcher by handing prefetch() lists of candidates (identifier, path,
 * mtime), waiting with waitUntilIdle(), then reading what landed in the freedesktop cache: the
 * Thumb::URI and Thumb::MTime text chunks and the decoded image size. One test runs over the real
 * extension and loopback service, wrapped by Recording to see which identifiers reached the
 * extension. The others use HeldThumbnails, which holds every call until release(), so calls in
 * flight, queue capacity, duplicates and cancellation can be observed while nothing has been
 * answered.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

#include "platform/fileprovider/host/ThumbnailPrefetcher.h"
#include "tests/fileprovider/ExtensionFixture.h"
#include "tests/platform/fileprovider/host/TestImages.h"

namespace orvane::fileprovider::host::test {
namespace {

namespace fs = std::filesystem;
using orvane::test::ExtensionFixture;
using orvane::test::row;

// Bound for every wait here; a wait that runs past it fails the test instead of hanging it.
constexpr auto patience = std::chrono::seconds(30);

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The Thumb:: fields of a stored thumbnail, empty when there is none.
std::map<std::string, std::string> fieldsOf(const FreedesktopThumbnails& cache, const fs::path& path,
                                            ThumbnailFolder folder) {
  // A keyword repeated in the PNG keeps its first text, since the map's range constructor skips
  // later duplicate keys.
  auto file = cache.thumbnailPath(FreedesktopThumbnails::fileURI(path), folder);
  if (!fs::exists(file)) return {};
  auto text = pngText(readFile(file));
  return {text.begin(), text.end()};
}

// No existence check: a missing thumbnail reads as no bytes, which decodes to no size.
std::optional<Dimensions> sizeOf(const FreedesktopThumbnails& cache, const fs::path& path, ThumbnailFolder folder) {
  return decodedSize(readFile(cache.thumbnailPath(FreedesktopThumbnails::fileURI(path), folder)));
}

// Passes calls on to the extension and records the identifiers asked for.
class Recording final : public Thumbnailing {
 public:
  explicit Recording(std::shared_ptr<Thumbnailing> inner) : inner_(std::move(inner)) {}
  // Records before forwarding, so the identifiers are in the set even when the inner extension
  // answers within the call.
  ProgressPtr fetchThumbnails(const std::vector<ItemIdentifier>& identifiers, ThumbnailSize size,
                              std::function<void(const ItemIdentifier&, std::optional<Bytes>, std::exception_ptr)>
                                  perThumbnail,
                              ErrorCompletion completion) override {
    {
      std::lock_guard lock(mutex_);
      asked_.insert(identifiers.begin(), identifiers.end());
    }
    return inner_->fetchThumbnails(identifiers, size, std::move(perThumbnail), std::move(completion));
  }
  // Returns what was asked since the last take() and empties the set, so each phase of a test sees
  // only its own calls.
  std::set<ItemIdentifier> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(asked_, {});
  }

 private:
  const std::shared_ptr<Thumbnailing> inner_;
  std::mutex mutex_;  // guards the field below
  std::set<ItemIdentifier> asked_;
};

TEST(ThumbnailPrefetcher, AListedFolderOfImagesGetsThumbnailsWithoutAContentDownload) {
  ExtensionFixture f;
  auto db = f.openDatabase();
  f.service.addWorkspace("q1", "w1", "Design");
  db->upsert({row("w1", std::nullopt, "workspace", "Design")});
  auto addFile = [&](const std::string& id, const std::string& extension) {
    f.service.addFile("q1", "w1", std::nullopt, id, id + "." + extension,
                      orvane::testing::FileOptions{extension, "regular", "", 1, "v1"});
    SyncItem file = row(id, "w1", "file", id + "." + extension);
    file.extension = extension;
    file.activeVersionId = "v1";
    db->upsert({file});
  };
  addFile("p1", "png");
  addFile("j1", "jpg");
  addFile("t1", "txt");
  // 400x300 scaled to fit 128 keeps its aspect as 128x96 (300*128/400 = 96), and to fit 256 as
  // 256x192.
  f.service.setThumbnail("p1", makePng(400, 300));
  // 100x60 is smaller than both sizes, so both stored copies stay 100x60.
  f.service.setThumbnail("j1", makeJpeg(100, 60));
  // t1 is offered an image too, yet the test expects no thumbnail stored for it.
  f.service.setThumbnail("t1", makePng(10, 10));
  f.start();

  auto cache = std::make_shared<FreedesktopThumbnails>(f.home.path() / "cache");
  auto extension = std::make_shared<Recording>(std::dynamic_pointer_cast<Thumbnailing>(f.host.extension("q1")));
  ThumbnailPrefetcher prefetcher(extension, cache, {});
  fs::path folder = "/home/u/Orvane/Acme/Design";
  std::vector<ThumbnailCandidate> listed{
      {"p1", folder / "p 1.png", 1000}, {"j1", folder / "j1.jpg", 2000}, {"t1", folder / "t1.txt", 3000}};
  // The count is every listed candidate, including the text file.
  EXPECT_EQ(prefetcher.prefetch(listed), 3u);
  ASSERT_TRUE(prefetcher.waitUntilIdle(patience));

  struct Expected {
    std::size_t file;
    ThumbnailFolder folder;
    Dimensions size;
  } expected[] = {
      {0, ThumbnailFolder::normal, {128, 96}},
      {0, ThumbnailFolder::large, {256, 192}},
      {1, ThumbnailFolder::normal, {100, 60}},
      {1, ThumbnailFolder::large, {100, 60}},
  };
  for (const auto& e : expected) {
    const auto& file = listed[e.file];
    SCOPED_TRACE(file.identifier + (e.folder == ThumbnailFolder::normal ? " normal" : " large"));
    auto fields = fieldsOf(*cache, file.path, e.folder);
    EXPECT_EQ(fields["Thumb::URI"], FreedesktopThumbnails::fileURI(file.path));
    EXPECT_EQ(fields["Thumb::MTime"], std::to_string(file.mtime));
    EXPECT_EQ(sizeOf(*cache, file.path, e.folder), e.size);
  }
  EXPECT_TRUE(fieldsOf(*cache, listed[2].path, ThumbnailFolder::normal).empty());

  // Checks that no download or hydration request was made, and that only the two image files were
  // looked up.
  std::set<std::string> lookups;
  for (const auto& r : f.service.requests()) {
    EXPECT_FALSE(r.path.starts_with("/download/")) << r.path;
    for (const auto& q : r.queryItems) {
      EXPECT_NE(q.value, "hydration") << r.path;
    }
    if (r.path.starts_with("files/")) lookups.insert(r.path);
  }
  EXPECT_EQ(lookups, (std::set<std::string>{"files/p1", "files/j1"}));
  EXPECT_EQ(extension->take(), (std::set<ItemIdentifier>{"p1", "j1", "t1"}));

  // Listed again: current thumbnails ask nothing (the image-less file is asked again); a new
  // mtime asks again.
  listed[1].mtime = 2001;
  // p1's thumbnails are current and skipped; j1's new mtime and t1's missing thumbnail send both
  // to the extension again.
  EXPECT_EQ(prefetcher.prefetch(listed), 3u);
  ASSERT_TRUE(prefetcher.waitUntilIdle(patience));
  EXPECT_EQ(extension->take(), (std::set<ItemIdentifier>{"j1", "t1"}));
  EXPECT_EQ(fieldsOf(*cache, listed[1].path, ThumbnailFolder::large)["Thumb::MTime"], "2001");
}

// Holds every call until the test releases them, then answers each identifier with a small PNG;
// counts calls and how many were unanswered at once.
class HeldThumbnails final : public Thumbnailing {
 public:
  // A copy of everything needed to answer later; release() answers from these copies.
  struct Call {
    std::vector<ItemIdentifier> identifiers;
    std::function<void(const ItemIdentifier&, std::optional<Bytes>, std::exception_ptr)> perThumbnail;
    ErrorCompletion completion;
    ProgressPtr progress;
  };

  ProgressPtr fetchThumbnails(const std::vector<ItemIdentifier>& identifiers, ThumbnailSize,
                              std::function<void(const ItemIdentifier&, std::optional<Bytes>, std::exception_ptr)>
                                  perThumbnail,
                              ErrorCompletion completion) override {
    // The progress returned to the prefetcher is kept in the call, so a test can see whether the
    // prefetcher cancelled it.
    Call call{identifiers, std::move(perThumbnail), std::move(completion),
              progress::Progress::make(static_cast<std::int64_t>(identifiers.size()))};
    bool answerNow = false;
    {
      std::lock_guard lock(mutex_);
      for (const auto& id : identifiers) asked_.push_back(id);
      calls_.push_back(call);
      // open_ counts calls not yet answered; maxOpen_ keeps its peak, which the bounded test
      // compares with requestsInFlight.
      maxOpen_ = std::max(maxOpen_, ++open_);
      // Read under the lock so a call made after release() is answered at once rather than held.
      answerNow = released_;
    }
    changed_.notify_all();
    // Answered outside the lock because answer() takes mutex_ itself.
    if (answerNow) answer(call);
    return call.progress;
  }

  // Blocks until `count` calls came; false past the test's patience.
  bool waitForCalls(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is re-checked on each notify, so calls that came before the wait also count.
    return changed_.wait_for(lock, patience, [&] { return calls_.size() >= count; });
  }
  // Answers the held calls here and every later one at once.
  void release() {
    std::vector<Call> held;
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      // Copied under the lock and answered after it, since answer() locks mutex_.
      held = calls_;
    }
    for (const auto& call : held) answer(call);
  }

  std::vector<ItemIdentifier> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int maxOpen() const {
    std::lock_guard lock(mutex_);
    return maxOpen_;
  }

 private:
  void answer(const Call& call) {
    {
      std::lock_guard lock(mutex_);
      --open_;
    }
    // Each identifier gets a fresh 8x8 PNG with no error, then the call completes with no error.
    for (const auto& id : call.identifiers) call.perThumbnail(id, bytesOf(makePng(8, 8)), nullptr);
    call.completion(nullptr);
  }

  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable changed_;
  std::vector<Call> calls_;
  std::vector<ItemIdentifier> asked_;
  int open_ = 0;
  int maxOpen_ = 0;
  bool released_ = false;
};

// Candidates in the bounded tests all live under /m/ with the .png extension and mtime 1 unless
// given.
ThumbnailCandidate file(const std::string& id, std::int64_t mtime = 1) { return {id, "/m/" + id + ".png", mtime}; }

TEST(ThumbnailPrefetcher, BoundedCallsAndQueueWithoutDuplicates) {
  orvane::testing::ScratchDirectory scratch;
  auto cache = std::make_shared<FreedesktopThumbnails>(scratch.path());
  auto extension = std::make_shared<HeldThumbnails>();
  // Two calls in flight, two identifiers per call, and room for three waiting candidates.
  ThumbnailPrefetcher prefetcher(extension, cache,
                                 {.requestsInFlight = 2, .itemsPerRequest = 2, .queueCap = 3, .timeLimit = patience});

  // The two calls that follow take all three, so the queue is empty again.
  EXPECT_EQ(prefetcher.prefetch({file("a"), file("b"), file("c")}), 3u);
  ASSERT_TRUE(extension->waitForCalls(2));
  // a is being fetched, e is offered twice, h finds the queue full; e's later mtime wins.
  EXPECT_EQ(prefetcher.prefetch({file("a"), file("e", 1), file("e", 1), file("f"), file("g"), file("h")}), 3u);
  // e is already queued so nothing is added, but its mtime 2 replaces 1, as the stored
  // Thumb::MTime shows below.
  EXPECT_EQ(prefetcher.prefetch({file("e", 2)}), 0u);
  // With a zero wait this reports not idle, because both calls are still held.
  EXPECT_FALSE(prefetcher.waitUntilIdle(std::chrono::milliseconds(0)));

  extension->release();
  ASSERT_TRUE(prefetcher.waitUntilIdle(patience));
  auto asked = extension->asked();
  std::sort(asked.begin(), asked.end());
  // Sorted because calls may be answered in any order; h never reaches the extension.
  EXPECT_EQ(asked, (std::vector<ItemIdentifier>{"a", "b", "c", "e", "f", "g"}));
  for (const auto& call : extension->calls()) {
    EXPECT_LE(call.identifiers.size(), 2u);
  }
  // The peak of unanswered calls reaches the limit of two and no more.
  EXPECT_EQ(extension->maxOpen(), 2);
  EXPECT_EQ(fieldsOf(*cache, "/m/e.png", ThumbnailFolder::normal)["Thumb::MTime"], "2");
  EXPECT_EQ(fieldsOf(*cache, "/m/a.png", ThumbnailFolder::large)["Thumb::MTime"], "1");
  EXPECT_TRUE(fieldsOf(*cache, "/m/h.png", ThumbnailFolder::normal).empty());
}

TEST(ThumbnailPrefetcher, UnansweredCallsAreGivenUpAndLateAnswersStoreNothing) {
  struct Case {
    const char* name;
    bool destroy;  // the prefetcher goes while the call waits; else the call outlasts its limit
  } cases[] = {{"shutdown", true}, {"time limit", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::ScratchDirectory scratch;
    auto cache = std::make_shared<FreedesktopThumbnails>(scratch.path());
    auto extension = std::make_shared<HeldThumbnails>();
    auto prefetcher = std::make_unique<ThumbnailPrefetcher>(
        extension, cache,
        ThumbnailPrefetcher::Limits{.timeLimit = c.destroy ? patience : std::chrono::milliseconds(20)});
    prefetcher->prefetch({file("a")});
    ASSERT_TRUE(extension->waitForCalls(1));
    if (c.destroy) {
      prefetcher.reset();
    } else {
      // Returns once the prefetcher gives up the call at its 20 ms limit.
      ASSERT_TRUE(prefetcher->waitUntilIdle(patience));
    }
    // In both cases the progress handed back for the call has been cancelled.
    EXPECT_TRUE(extension->calls()[0].progress->isCancelled());
    // The late answer arrives only now, after the call was given up, and must store no thumbnail.
    extension->release();
    EXPECT_TRUE(fieldsOf(*cache, "/m/a.png", ThumbnailFolder::normal).empty());
  }
}

}  // namespace
}  // namespace orvane::fileprovider::host::test
