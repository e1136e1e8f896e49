// Two programs on one mirror file of 110,000 items. A forked writer ingests pages without pause,
// each page one IMMEDIATE transaction held while its items are upserted one by one, as the
// change-feed ingest does. This process reads the children of folders on a handle whose own
// thread also writes (one item every few milliseconds, as the write-back does). Prints the read
// latencies (p50, p99, max) beside the same reads with no writer, and the ratio of the p99s.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MirrorSeed.h"
#include "ScratchDirectory.h"
#include "kit/sync/SyncDatabase.h"

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 110'000;
constexpr std::size_t kPage = 500;
constexpr int kReads = 2'000;
constexpr auto kReadEvery = 2ms;
constexpr auto kOwnWriteEvery = 5ms;
constexpr const char* kDomain = "quivel-7d8e9f";

struct Latencies {
  double p50 = 0;
  double p99 = 0;
  double max = 0;
};

Latencies summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
  return {at(0.50), at(0.99), ms.back()};
}

// The other program: ingests pages of files until the parent closes the control pipe.
int runWriter(const std::filesystem::path& path, int control, const std::vector<SyncItem>& items) {
  try {
    const SyncDatabase db(path);
    char start = 0;
    if (::read(control, &start, 1) != 1) return 0;
    constexpr std::size_t kFirstFile = bench::MirrorShape::workspaces + bench::MirrorShape::folders;
    std::size_t next = kFirstFile;
    long pages = 0;
    long busy = 0;
    for (int round = 0;; ++round) {
      pollfd p{control, POLLIN, 0};
      if (::poll(&p, 1, 0) != 0) break;  // the pipe closed: the parent is done
      std::vector<SyncItem> page;
      for (std::size_t i = 0; i < kPage; ++i) {
        if (next == items.size()) next = kFirstFile;
        SyncItem item = items[next++];
        item.remoteUpdatedAt = "2026-03-01T00:00:00." + std::to_string(round) + "Z";
        page.push_back(std::move(item));
      }
      try {
        db.batch([&] {
          for (const SyncItem& item : page) db.upsert({item});
        });
        ++pages;
      } catch (const sqlite::SQLiteError& e) {
        if (e.primaryCode() != SQLITE_BUSY) throw;
        ++busy;
      }
    }
    std::printf("other process: %ld pages of %zu items ingested, %ld busy\n", pages, kPage, busy);
    std::fflush(stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer: %s\n", e.what());
    return 1;
  }
}

// Reads the children of random folders at a steady pace; the milliseconds of each read.
std::vector<double> timedReads(const SyncDatabase& db, const std::vector<SyncItem>& items) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> folder(0, bench::MirrorShape::folders - 1);
  std::vector<double> ms;
  ms.reserve(kReads);
  auto next = Clock::now();
  for (int i = 0; i < kReads; ++i) {
    const std::string parent = bench::folderId(items, folder(random));
    const auto start = Clock::now();
    const auto children = db.children(parent, kDomain);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (children.empty()) throw std::runtime_error("a folder read back empty");
    next += kReadEvery;
    std::this_thread::sleep_until(next);
  }
  return ms;
}

// This handle's own writes: one item renamed every few milliseconds until stopped.
struct OwnWriter {
  const SyncDatabase& db;
  const std::vector<SyncItem>& items;
  std::atomic<bool> stop = false;
  long done = 0;
  long busy = 0;

  void run() {
    for (std::size_t i = 0; !stop; ++i) {
      SyncItem item = items[bench::MirrorShape::workspaces + i % bench::MirrorShape::folders];
      item.name += " (renamed)";
      item.finderName = item.name;
      try {
        db.upsert({item});
        ++done;
      } catch (const sqlite::SQLiteError& e) {
        if (e.primaryCode() != SQLITE_BUSY) throw;
        ++busy;
      }
      std::this_thread::sleep_for(kOwnWriteEvery);
    }
  }
};

void print(const char* what, const Latencies& l) {
  std::printf("%s: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%d reads)\n", what, l.p50, l.p99, l.max, kReads);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::ScratchDirectory scratch(argc, argv);
  const auto path = scratch.path() / "SyncDatabase.sqlite";
  int status = 0;
  try {
    const std::vector<SyncItem> items = bench::plausibleMirror(kItems, kDomain);
    {
      const SyncDatabase db(path);
      bench::seed(db, items, kPage);
    }

    // No connection and no thread crosses the fork.
    int control[2];
    if (::pipe2(control, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t writer = ::fork();
    if (writer < 0) throw std::runtime_error("fork");
    if (writer == 0) {
      ::close(control[1]);
      ::_exit(runWriter(path, control[0], items));
    }
    ::close(control[0]);

    const SyncDatabase db(path);
    const Latencies quiet = summarise(timedReads(db, items));

    OwnWriter own{db, items};
    Latencies loaded;
    {
      if (::write(control[1], "g", 1) != 1) throw std::runtime_error("the writer is gone");
      std::jthread ownWrites([&] { own.run(); });
      struct StopOwnWrites {
        std::atomic<bool>& stop;
        ~StopOwnWrites() { stop = true; }  // before the thread is joined, even when a read throws
      } stopOwnWrites{own.stop};
      loaded = summarise(timedReads(db, items));
    }
    ::close(control[1]);
    int writerStatus = 0;
    ::waitpid(writer, &writerStatus, 0);
    if (!WIFEXITED(writerStatus) || WEXITSTATUS(writerStatus) != 0) throw std::runtime_error("the writer failed");

    print("children reads while the other process writes", loaded);
    print("the same reads, no writer", quiet);
    std::printf("this handle's own writes meanwhile: %ld done, %ld busy\n", own.done, own.busy);
    std::printf("ratio of p99s: %.2f\n", loaded.p99 / quiet.p99);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-bench-two-program-reads: %s\n", e.what());
    status = 1;
  }
  return status;
}
