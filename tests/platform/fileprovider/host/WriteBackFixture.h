#pragma once

// The write path over the real extension and the loopback service: workspace "Design" holding
// notes.txt (f1, version v1 = "old") and todo.txt (f2), a replica enumerated from the extension, a cache file with
// v1's bytes, a manual clock, and a map of the names the kernel would see. Events are recorded
// and waited for, never slept for.

#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "fileprovider/KeepLocalNames.h"
#include "kit/writeback/ContentHasher.h"
#include "platform/fileprovider/host/ReplicaUpdater.h"
#include "platform/fileprovider/host/WriteBackQueue.h"
#include "testing/ManualContinuousClock.h"
#include "tests/fileprovider/ExtensionFixture.h"

namespace orvane::test {

namespace fp = fileprovider;
namespace host = fileprovider::host;

inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string text(const fp::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Recorded {
  struct Sent {
    host::Inode inode;
    fp::ItemIdentifier sentAs;
    fp::ItemPtr item;
    std::string stagedThen;  // what a read of the inode found staged when the answer was taken
    std::int64_t row = 0;    // the journal row of the write being answered
  };
  struct Conflict {
    host::Inode inode;
    fp::ItemPtr item;
    std::filesystem::path kept;
  };
  std::mutex mutex;  // guards the fields below
  std::condition_variable changed;
  std::vector<Sent> sent;
  std::vector<Conflict> conflicts;
  std::vector<std::exception_ptr> failures;
  std::vector<std::filesystem::path> rescued;  // where bytes that could not be sent went
  std::map<fp::ItemIdentifier, std::string> keptSent;  // sent bytes handed over for reading
  std::vector<int> replies;
  int runs = 0;
  int wakes = 0;  // times the queue asked its owner to pump

  // Waits until ready() holds (under the lock); fails the test after a long bound.
  template <typename Ready>
  bool waitUntil(Ready ready) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return ready(); });
  }
};

struct WriteBackFixture : ExtensionFixture {
  static constexpr const char* notes = "Design/notes.txt";

  WriteBackFixture() {
    service.addWorkspace("q1", "w1", "Design");
    service.addFile("q1", "w1", std::nullopt, "f1", "notes", {.extension = "txt", .size = 3, .activeVersionId = "v1"});
    service.setVersionBytes("f1", "v1", "old");
    service.addFile("q1", "w1", std::nullopt, "f2", "todo", {.extension = "txt", .size = 4, .activeVersionId = "v1"});
    std::ofstream(cacheFile, std::ios::binary) << "old";
    SyncItem f = row("f1", "w1", "file", "notes");
    f.extension = "txt";
    f.finderName = "notes.txt";
    f.size = 3;
    f.activeVersionId = f.baseVersionId = "v1";
    f.baseContentSha256 = ContentHasher::sha256(cacheFile);
    SyncItem todo = row("f2", "w1", "file", "todo");
    todo.extension = "txt";
    todo.finderName = "todo.txt";
    todo.activeVersionId = todo.baseVersionId = "v1";
    db->upsert({row("w1", std::nullopt, "workspace", "Design"), f, todo});
    db->setCursor(domain, "c1");
    start();
    enumerate();
    names[notes] = replica->inodeOf("f1").value();
    names["Design/todo.txt"] = replica->inodeOf("f2").value();
    queue = makeQueue();
  }

  // Fills the replica from the extension's working set, as the host does at start.
  void enumerate() {
    host::ReplicaUpdater updater(
        host.extension(domain), replica, [](const host::ReplicaChanges&) {},
        [r = recorded](const host::ReplicaUpdater::Run& run) {
          std::lock_guard lock(r->mutex);
          EXPECT_EQ(run.error, nullptr);
          ++r->runs;
          r->changed.notify_all();
        });
    ASSERT_TRUE(recorded->waitUntil([&] { return recorded->runs > 0; }));
  }

  std::shared_ptr<host::WriteBackQueue> makeQueue() {
    host::WriteBackSetup setup{host.extension(domain), replica, staging, extension::isKeepLocalName, clock,
                               home.path() / "kept"};
    setup.backoff = [](int attempts) { return std::chrono::seconds(10) * attempts; };
    host::WriteBackEvents events;
    auto r = recorded;
    setup.keepSent = [r](const fp::ItemPtr& item, const std::filesystem::path& bytes) {
      std::lock_guard lock(r->mutex);
      r->keptSent[item->itemIdentifier()] = readFile(bytes);
    };
    events.sent = [r, replica = replica, staging = staging](host::Inode inode, const fp::ItemIdentifier& sentAs,
                                                           const fp::ItemPtr& item, bool) {
      const auto staged = replica->stagedWrite(inode);
      std::string stagedThen = staged ? readFile(staging->fileOf(*staged)) : "nothing staged";
      const std::int64_t row = staged && staged->state == host::StagedState::sending ? staged->row : 0;
      std::lock_guard lock(r->mutex);
      r->sent.push_back({inode, sentAs, item, std::move(stagedThen), row});
      r->changed.notify_all();
    };
    events.conflict = [r](host::Inode inode, const fp::ItemPtr& item, const std::filesystem::path& kept) {
      std::lock_guard lock(r->mutex);
      r->conflicts.push_back({inode, item, kept});
      r->changed.notify_all();
    };
    events.failed = [r](host::Inode, const std::exception_ptr& error) {
      std::lock_guard lock(r->mutex);
      r->failures.push_back(error);
      r->changed.notify_all();
    };
    events.wake = [r] {
      std::lock_guard lock(r->mutex);
      ++r->wakes;
    };
    events.rescued = [r](host::Inode, const std::exception_ptr&, const std::filesystem::path& kept) {
      std::lock_guard lock(r->mutex);
      r->rescued.push_back(kept);
      r->changed.notify_all();
    };
    return host::WriteBackQueue::make(std::move(setup), std::move(events));
  }

  host::MountName name(const std::string& path) const {
    host::MountName n{0, path, std::nullopt};
    if (auto it = names.find(path); it != names.end()) {
      n.inode = it->second;
      n.item = replica->item(n.inode);
    }
    return n;
  }

  // ---- what the FUSE handlers would do ----
  host::StagingHandle create(const std::string& path) {
    auto opened = queue->create(path);
    names[path] = opened.write.inode;
    return opened.handle;
  }
  host::StagingHandle openNotes(bool truncate = false) {
    const auto item = replica->item(names.at(notes)).value();
    return queue->openForWrite({item.inode, item.identifier, notes, item.version, cacheFile, truncate}).handle;
  }
  void write(host::StagingHandle h, const std::string& bytes) {
    staging->truncate(h, 0);
    staging->write(h, 0, bytes);
    staging->sync(h);
  }
  // Handled here (no namespace call of the caller's own): fails the test otherwise.
  void rename(const std::string& from, const std::string& to) {
    host::RenameRequest request{name(from), name(to), "w1"};
    int replied = -1;
    const auto outcome = queue->rename(request, [&](int e) { replied = e; });
    ASSERT_TRUE(outcome.handled) << from << " -> " << to;
    ASSERT_TRUE(recordedReply(replied));
    names[to] = names.at(from);
    names.erase(from);
  }
  void unlink(const std::string& path) {
    auto r = recorded;
    ASSERT_TRUE(queue->unlink(name(path), [r](int e) {
      std::lock_guard lock(r->mutex);
      r->replies.push_back(e);
      r->changed.notify_all();
    }));
    ASSERT_TRUE(recorded->waitUntil([&] { return !recorded->replies.empty(); }));
    std::lock_guard lock(recorded->mutex);
    EXPECT_EQ(recorded->replies.back(), 0);
    recorded->replies.clear();
    names.erase(path);
  }
  int wakes() const {
    std::lock_guard lock(recorded->mutex);
    return recorded->wakes;
  }
  bool recordedReply(int replied) {
    EXPECT_EQ(replied, 0);
    return replied == 0;
  }

  // Time passes; the owner's timer would pump now.
  void after(std::chrono::milliseconds wait) {
    clock->advance(wait);
    queue->pump();
  }
  // Whether a write has been handed to the extension and not answered yet: the journal says so
  // before pump() returns.
  bool sending() const {
    const auto rows = replica->stagedWrites();
    return std::any_of(rows.begin(), rows.end(),
                       [](const host::StagedWrite& w) { return w.state == host::StagedState::sending; });
  }
  // The bytes of every version the service holds of the file.
  std::vector<std::string> versionBytes(const std::string& id) const {
    std::vector<std::string> out;
    for (const auto& v : service.versions(id)) {
      const auto content = service.versionContent(id, v.id);
      out.push_back(content && content->bytes ? *content->bytes : "");
    }
    return out;
  }
  std::size_t sentCount() {
    std::lock_guard lock(recorded->mutex);
    return recorded->sent.size();
  }
  // Until nothing is in flight or due; an answer being told to the events counts as in flight.
  bool waitUntilSettled() {
    for (int i = 0; i < 6000; ++i) {
      if (queue->settled()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Until n writes were sent and the queue has finished with each (its journal row gone, its
  // answer taken in).
  bool waitForSent(std::size_t n) {
    if (!recorded->waitUntil([&] { return recorded->sent.size() >= n; })) return false;
    std::vector<std::int64_t> rows;
    {
      std::lock_guard lock(recorded->mutex);
      for (const auto& s : recorded->sent) rows.push_back(s.row);
    }
    for (int i = 0; i < 6000; ++i) {
      const auto staged = replica->stagedWrites();
      // idle(true): no answer is still being taken in, so a pump from here on sends what is due.
      if (std::none_of(staged.begin(), staged.end(), [&](const host::StagedWrite& w) {
            return std::find(rows.begin(), rows.end(), w.row) != rows.end();
          }) &&
          queue->idle(true)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Requests that change the service.
  std::size_t writes() const {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.method != "GET";
    return n;
  }
  // Where bytes that cannot be sent go today: the kept folder with the date.
  std::filesystem::path recovery() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return home.path() / (std::string("kept ") + date);
  }
  std::vector<std::filesystem::path> stagingFiles() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(staging->folder())) out.push_back(e.path());
    return out;
  }

  std::shared_ptr<SyncDatabase> db = openDatabase();
  std::filesystem::path cacheFile = home.path() / "cache-f1";
  std::shared_ptr<host::Replica> replica =
      std::make_shared<host::Replica>(home.path() / "fp" / "replica.sqlite", home.path() / "fp" / "staging");
  std::shared_ptr<host::StagingArea> staging =
      std::make_shared<host::StagingArea>(replica, home.path() / "fp" / "staging");
  std::shared_ptr<ManualContinuousClock> clock = std::make_shared<ManualContinuousClock>();
  std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
  std::map<std::string, host::Inode> names;  // the kernel's view: path -> inode
  std::shared_ptr<host::WriteBackQueue> queue;
};

}  // namespace orvane::test
