#pragma once

// A seeded random workload on a real mount against a model of what the user did: files created,
// written at offsets, appended to, truncated, renamed (also over another file and across
// extensions), saved the way editors do, unlinked; folders made, removed and moved; with the
// service's requests held a while at its gate, the service down a while (what needs its bytes
// then fails, the rest goes on), the host stopped and started again at random points, also
// killed while the service holds its calls (they go through, their answers reach no one);
// another client changing or deleting a file with an edit not yet sent, or the service refusing
// that edit. The service may also stall: it reads every request, the next hosts' too, and answers
// none until it carries them out one by one in an order the generator picks (a killed host's
// requests after the next host's lookups among them). Meanwhile the user goes on: names across
// extensions (dropped, added, changed, then renamed again), moves into folders made during the
// stall, renames over files with edits pending, deletions of files that replaced others. At quiescence the mount and the service hold exactly the model's tree: nothing
// lost, nothing twice, no scratch file sent, and the recovery folder holds exactly the edits
// that could not be sent, each at its path and once. A failure names its seed.
//
// Editors' backups ("x~") stay a while: the mount shows them with the document's old bytes and
// the service never hears of them, until the user drops one, restores it, or keeps it under a
// real name (then it is a file like any other, also over another file); meanwhile the document
// is saved again in place, through a temporary file, or renamed away, also while its first
// upload is held at the gate. A folder may be made just before the service goes down, its
// creation made there but the answer lost: the folder keeps its name and what the user puts in
// it. Another device may save a file just before this one edits it, before this one's mirror
// has heard of that save: the other device's version stays and shows, this edit is kept aside.
//
// Deterministic for a seed: after every step the test waits until the host has sent what it can
// and each call still out is held at the service's gate, so the order of answers against the
// user's steps is the generator's, never the scheduler's. The mount tests run a few seeds; the
// soak program in bench/ runs many.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "kit/sync/SyncItemMapper.h"
#include "kit/writeback/LateFolderTwins.h"
#include "tests/fileprovider/host/FreezingExtension.h"
#include "tests/fileprovider/host/MountedDomainFixture.h"
#include "tests/fileprovider/host/OtherClient.h"

namespace orvane::test {

class MountWorkload : public MountedDomainTest {
 protected:
  using Tree = std::map<std::string, std::string>;  // relative path -> bytes; folders end with "/"

  // Each host gets an extension of its own that a kill can freeze.
  std::shared_ptr<fp::ReplicatedExtension> extensionForMount() override {
    extension = std::make_shared<FreezingExtension>(f.host.extension(ExtensionFixture::domain));
    return extension;
  }
  std::shared_ptr<FreezingExtension> extension;  // the current host's

  // What the mount shows below root.
  static Tree walk(const fs::path& root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string relative = fs::relative(it->path(), root).string();
      if (it->is_directory()) {
        tree[relative + "/"] = "";
      } else {
        tree[relative] = contents(it->path());
      }
    }
    return tree;
  }

  // What differs between a tree shown and the model's, path by path; empty when nothing does.
  static std::string differences(const Tree& shown, const Tree& expected) {
    auto quoted = [](const std::string& bytes) {
      return "\"" + (bytes.size() > 24 ? bytes.substr(0, 24) + "..." : bytes) + "\"";
    };
    std::string out;
    for (const auto& [path, bytes] : expected) {
      const auto it = shown.find(path);
      if (it == shown.end()) {
        out += " missing " + path + ";";
      } else if (it->second != bytes) {
        out += " " + path + " holds " + quoted(it->second) + ", not " + quoted(bytes) + ";";
      }
    }
    for (const auto& [path, bytes] : shown) {
      if (!expected.contains(path)) out += " unexpected " + path + ";";
    }
    return out;
  }
  // Fails naming what differs first, then both trees.
  static void expectTree(const Tree& shown, const Tree& expected, const std::string& where) {
    const std::string differ = differences(shown, expected);
    if (differ.empty()) return;
    ADD_FAILURE() << where << " differs from the model:" << differ << "\n  shown: " << ::testing::PrintToString(shown)
                  << "\n  model: " << ::testing::PrintToString(expected);
  }

  // Every file in the recovery folders: its path below "<folder> <date>" -> its bytes.
  std::multimap<std::string, std::string> recovered() const {
    std::multimap<std::string, std::string> out;
    for (const auto& folder : fs::directory_iterator(f.home.path())) {
      if (!folder.path().filename().string().starts_with("kept")) continue;
      for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        if (entry.is_regular_file()) out.emplace(fs::relative(entry.path(), folder.path()).string(), contents(entry.path()));
      }
    }
    return out;
  }

  // stalls: the service may stall as well as go down.
  void runWorkload(unsigned seed, int steps = 60, bool stalls = false) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    mount();
    const fs::path root = design / "Work";
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0) << errno;
    Tree model;  // relative to root
    std::vector<std::shared_ptr<testing::RequestGate>> gates;
    // While the service stalls: it holds every request. Folders made meanwhile, and the paths a
    // file was renamed over (before or during it).
    std::shared_ptr<testing::RequestGate> stall;
    std::vector<std::string> madeInStall;
    std::set<std::string> replacers;
    int killsInStall = 0;
    std::set<int> deadTickets;  // requests of killed hosts the stall holds
    int made = 0;
    const bool trace = std::getenv("ORVANE_WORKLOAD_TRACE") != nullptr;
    // A file whose one unsent edit meets another client's change or the service's refusal once it
    // goes; the user leaves it alone until then.
    // first: another device saved the file just before this one's edit, unheard of here.
    enum class Fate { theirs, gone, refused, first };
    const char* fateNames[] = {"met another client's change", "met a deletion", "was refused",
                               "came after another device's save unheard of here"};
    struct Doomed {
      fp::host::Inode inode = 0;
      std::string identifier;
      Fate fate = Fate::theirs;
      std::string theirs;      // the other client's bytes
      std::string mine;        // the edit
      std::string staged;      // gone: the path the journal has for the edit (below root)
    };
    std::map<std::string, Doomed> doomed;  // by path, as the model's
    // An editor's backup: the mount shows it, the service never hears of it. Held: the document's
    // item stepped aside under this name and nothing has come under its old name (origin) since.
    struct Backup {
      std::string bytes;
      std::string origin;
      bool held = true;
    };
    std::map<std::string, Backup> backups;  // by path, as the model's
    OtherClient otherDevice(f.service, "u1");
    std::multimap<std::string, std::string> expectedKept;  // as recovered() gives it
    const std::string keptBelow = "Design/Work/";

    // Hosts killed: gone for good, their answers reach their abandoned journals and are dropped.
    struct KilledHosts {
      std::vector<std::pair<std::unique_ptr<fp::host::MountedDomain>, std::shared_ptr<FreezingExtension>>> dead;
      ~KilledHosts() {
        for (auto& [host, frozen] : dead) {
          frozen->thaw();
          host.reset();
        }
      }
      int callsOut() const {
        int n = 0;
        for (const auto& [host, frozen] : dead) n += frozen->unanswered();
        return n;
      }
    } killed;
    // The requests the service holds for the current host's calls: a stall also holds those of
    // the hosts killed during it, one for each call of theirs still unanswered.
    auto held = [&] {
      std::ptrdiff_t n = 0;
      for (const auto& gate : gates) n += gate->held();
      if (stall) n += stall->held() - killed.callsOut();
      // Below zero: a dead host's call is between two requests, so nothing is at rest yet.
      return n < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(n);
    };
    // Whatever the step made due has gone, and what it sent is answered or held at the gate.
    auto quiet = [&] {
      ASSERT_TRUE(domain->waitUntilQuiet(held, kLimit)) << "the host did not come to rest";
      ASSERT_TRUE(domain->waitUntilCurrent(kLimit));
      ASSERT_TRUE(domain->waitUntilQuiet(held, kLimit)) << "the host did not come to rest";
    };
    auto filesIn = [&] {
      std::vector<std::string> out;
      for (const auto& [path, bytes] : model) {
        if (path.back() != '/' && !doomed.contains(path)) out.push_back(path);
      }
      return out;
    };
    // As the host names a second file kept at one path: "name (2).ext".
    auto expectKept = [&](const std::string& path, const std::string& bytes) {
      const fs::path at = keptBelow + path;
      std::string name = at.string();
      for (int n = 2; expectedKept.contains(name); ++n) {
        name = (at.parent_path() / (at.stem().string() + " (" + std::to_string(n) + ")" + at.extension().string())).string();
      }
      expectedKept.emplace(name, bytes);
    };
    auto uploadPath = [](const std::string& identifier) { return "files/" + identifier + "/versions/generate-upload-url"; };
    // Once the host has nothing of a doomed file's left to send, the model takes the outcome.
    auto settleDoomed = [&] {
      const auto staged = domain->replica().stagedWrites();
      for (auto it = doomed.begin(); it != doomed.end();) {
        const auto& [path, d] = *it;
        if (std::any_of(staged.begin(), staged.end(), [&](const auto& w) { return w.inode == d.inode; })) {
          ++it;
          continue;
        }
        SCOPED_TRACE("the edit of " + path + " that " + fateNames[static_cast<int>(d.fate)]);
        if (trace) std::fprintf(stderr, "WORKLOAD %s settled (fate %d)\n", path.c_str(), static_cast<int>(d.fate));
        if (d.fate == Fate::theirs || d.fate == Fate::first) {
          model[path] = d.theirs;
          EXPECT_EQ(itemStatus(root / path), "conflict");
          expectKept(path, d.mine);
        } else if (d.fate == Fate::gone) {
          model.erase(path);
          EXPECT_FALSE(fs::exists(root / path));
          // The mount no longer knows the item, so the journal says where: the path the edit was
          // made at.
          expectKept(d.staged, d.mine);
        } else {
          // Refused, unless the refusal reached a killed host only (the next one sent the edit
          // again).
          const auto row = db->item(d.identifier);
          const auto served = row && row->activeVersionId ? f.service.servedBytes(d.identifier, *row->activeVersionId)
                                                          : std::nullopt;
          const std::string held = served.value_or("no bytes on the service");
          if (held != d.mine) {
            model[path] = held;
            EXPECT_TRUE(itemStatus(root / path).starts_with("error")) << itemStatus(root / path);
            expectKept(path, d.mine);
          }
        }
        it = doomed.erase(it);
      }
    };
    auto folders = [&] {
      std::vector<std::string> out{""};
      for (const auto& [path, bytes] : model) {
        if (path.back() == '/') out.push_back(path);
      }
      return out;
    };
    auto pick = [&](const std::vector<std::string>& from) {
      return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
    };
    const char* extensions[] = {".txt", ".md", "", ".lock"};
    // "n" for a new file; "k" for an old version kept from its backup, so a failure shows it.
    auto freshName = [&](const std::string& folder, const char* prefix = "n") {
      return folder + prefix + std::to_string(++made) + extensions[below(4)];
    };
    // The same name with its extension dropped, added or changed ("x.txt" -> "x", "x" -> "x.old",
    // "x.old" -> "x.old.md").
    auto retyped = [&](const std::string& path) {
      const fs::path at(path);
      const char* others[] = {".old", ".md", ".docx", ".c"};
      const std::string other = others[below(4)];
      if (!at.has_extension()) return path + other;
      const int how = below(3);
      if (how == 0) return (at.parent_path() / at.stem()).string();
      if (how == 1 || at.extension() == other) return path + other;
      return (at.parent_path() / (at.stem().string() + other)).string();
    };
    auto bytes = [&] {
      return std::string(static_cast<std::size_t>(1 + below(40)), static_cast<char>('a' + below(26)));
    };
    // For a trace: what the kernel lists and what the replica holds below root.
    auto describe = [&](const std::string& what) {
      const int error = errno;
      std::string shown;
      std::error_code unreadable;
      for (auto it = fs::recursive_directory_iterator(root, unreadable); it != fs::recursive_directory_iterator();
           it.increment(unreadable)) {
        shown += fs::relative(it->path(), root).string() + (it->is_directory() ? "/ " : " ");
      }
      std::fprintf(stderr, "WORKLOAD %s (errno %d); the mount lists %s\n", what.c_str(), error, shown.c_str());
      std::function<void(fp::host::Inode, const std::string&)> dump = [&](fp::host::Inode at, const std::string& in) {
        for (const auto& c : domain->replica().children(at, std::nullopt, 1000)) {
          std::fprintf(stderr, "WORKLOAD replica %s%s inode %llu %s\n", in.c_str(), c.filename.c_str(),
                       static_cast<unsigned long long>(c.inode), c.identifier.c_str());
          if (c.isFolder) dump(c.inode, in + c.filename + "/");
        }
      };
      struct stat st {};
      if (::stat(root.c_str(), &st) == 0) dump(st.st_ino, "");
    };
    bool offline = false;  // the service is down: every request is answered 503
    // Offline, a file whose bytes are not here cannot be opened for a change; nothing else fails.
    auto unreachable = [&](int error) { return offline && (error == ENETUNREACH || error == EIO); };
    // Whether the bytes were written; false only for a file that could not be opened offline.
    bool written = true;
    // During a stall, an open of a file whose bytes are not here would wait out the stall: the
    // user leaves such a file alone meanwhile.
    auto bytesAway = [&](const std::string& path) {
      if (!stall || !fs::exists(root / path)) return false;
      const std::string status = itemStatus(root / path);
      return status == "cloud" || status == "conflict" || status == "downloading" || status.starts_with("error");
    };
    auto write = [&](const std::string& path, const std::string& data, int flags, off_t offset) {
      written = false;
      if (!(flags & O_TRUNC) && bytesAway(path)) return;
      const int fd = ::open((root / path).c_str(), flags, 0644);
      if (fd < 0 && unreachable(errno)) return;
      if (fd < 0 && trace) describe("open of " + path + " failed");
      ASSERT_GE(fd, 0) << path << ": " << errno;
      ASSERT_EQ(::pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(data.size())) << errno;
      ASSERT_EQ(::close(fd), 0) << errno;
      written = true;
    };
    // The service is back, and the extension says so (the probe's own timing is not the
    // generator's to decide).
    auto backOnline = [&] {
      f.service.setUnavailable(false);
      offline = false;
      domain->errorResolved();
    };
    // The host is killed: whatever the service holds goes through, and its answers reach no one;
    // a stalled service carries the dead host's requests out later, with the next host's.
    // The next host takes the journal up as the dead one left it. The extension dies with it:
    // what it would do after answering never happens. So it stays frozen until the workload
    // ends: a retry the next hosts make only later (behind other changes) still finds the resume
    // rows a killed process leaves, as it would.
    auto killHost = [&] {
      if (trace) std::fprintf(stderr, "WORKLOAD the host is killed\n");
      domain->abandon();
      extension->freeze();
      auto dead = std::move(domain);
      auto deadExtension = extension;
      for (const auto& gate : gates) gate->open();
      gates.clear();
      if (!stall) {
        ASSERT_TRUE(deadExtension->waitUntilAllFrozen(kLimit));
      } else {
        for (const auto& h : stall->heldRequests()) deadTickets.insert(h.ticket);
      }
      killed.dead.emplace_back(std::move(dead), deadExtension);
      mount();
      quiet();
    };
    auto renameFile = [&](const std::string& from, const std::string& to) {
      const int renamed = ::rename((root / from).c_str(), (root / to).c_str());
      if (renamed != 0 && trace) describe("rename of " + from + " to " + to + " failed");
      ASSERT_EQ(renamed, 0) << from << " -> " << to << ": " << errno;
    };
    // A write at an offset within the document or at its end.
    auto writeAt = [&](const std::string& path) {
      std::string& current = model[path];
      const std::size_t offset = static_cast<std::size_t>(below(static_cast<int>(current.size()) + 1));
      const std::string data = bytes();
      write(path, data, O_WRONLY, static_cast<off_t>(offset));
      if (!written) return;
      current.resize(std::max(current.size(), offset + data.size()));
      current.replace(offset, data.size(), data);
    };
    // A safe save: a temporary file renamed over the document.
    auto temporarySave = [&](const std::string& path) {
      const std::string folder = fs::path(path).parent_path().string();
      const std::string temporary = (folder.empty() ? "" : folder + "/") + ".goutputstream-" + std::to_string(++made);
      const std::string data = bytes();
      write(temporary, data, O_CREAT | O_WRONLY | O_TRUNC, 0);
      renameFile(temporary, path);
      model[path] = data;
    };
    // The first half of a backup save: the document steps aside under its backup name (over an
    // older backup there).
    auto stepAside = [&](const std::string& path) {
      renameFile(path, path + "~");
      backups[path + "~"] = Backup{model[path], path, true};
      model.erase(path);
    };
    // The second half: a new document under the old name.
    auto saveAfresh = [&](const std::string& backup) {
      Backup& b = backups.at(backup);
      const std::string data = bytes();
      write(b.origin, data, O_CREAT | O_WRONLY | O_TRUNC, 0);
      model[b.origin] = data;
      b.held = false;
    };

    // What a killed host's late request made reaches the mirror here through the dead host's
    // answer, in place of the app's feed; the feed would also have the mount list again. A
    // listing is where a late folder twin is found and put in the trash, on a task of the
    // extension's own: wait for that, so none of its requests meets a later gate or stall.
    auto hearOfLateRequests = [&] {
      db->bumpContentGeneration(ExtensionFixture::domain);
      domain->signalEnumerator();
      ASSERT_TRUE(domain->waitUntilCurrent(kLimit));
      auto lateTwins = [&] {
        return lateFolderTwins::among(db->folderTwinWatches(ExtensionFixture::domain),
                                      db->allItems(ExtensionFixture::domain));
      };
      const auto until = std::chrono::steady_clock::now() + kLimit;
      while (!lateTwins().empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (trace) std::fprintf(stderr, "WORKLOAD late twins left: %zu\n", lateTwins().size());
      // The sweep signals the mount itself, maybe only after this: list the trashed twins now.
      db->bumpContentGeneration(ExtensionFixture::domain);
      domain->signalEnumerator();
      quiet();
    };

    // The stalled service resumes: it carries out what it read one request at a time, as they
    // came, the latest first or in any order, the host maybe killed part way; then it answers
    // as usual.
    auto endStall = [&] {
      bool late = false;  // a killed host's request was carried out
      const int order = below(3);
      const int killAfter = below(3) == 0 ? below(6) : -1;
      for (int n = 0; n < 1000; ++n) {
        if (n == killAfter) {
          killHost();
          if (::testing::Test::HasFatalFailure()) return;
        }
        const auto waiting = stall->heldRequests();
        if (waiting.empty()) break;
        const std::size_t at = order == 0   ? 0
                               : order == 1 ? waiting.size() - 1
                                            : static_cast<std::size_t>(below(static_cast<int>(waiting.size())));
        if (trace) {
          std::fprintf(stderr, "WORKLOAD the service carries out %s %s (ticket %d%s)\n",
                       waiting[at].request.method.c_str(), waiting[at].request.path.c_str(), waiting[at].ticket,
                       deadTickets.contains(waiting[at].ticket) ? ", a killed host's" : "");
        }
        const int deadCallsOut = killed.callsOut();
        const bool dead = deadTickets.contains(waiting[at].ticket);
        const auto mirrorBefore = dead ? db->allItems(ExtensionFixture::domain) : std::vector<SyncItem>{};
        ASSERT_TRUE(stall->carryOut(waiting[at].ticket)) << "a held request was not answered";
        quiet();
        if (::testing::Test::HasFatalFailure()) return;
        // An edit that met a change shows it now, as after any step: a conflict is the status of
        // the host that met it, and a host killed later in the stall takes it with it.
        settleDoomed();
        if (!deadTickets.contains(waiting[at].ticket)) continue;
        late = true;
        // A killed host sends nothing more: what its call would have sent next never reaches the
        // service (here, the extension of the dead host goes on until its call fails).
        for (int round = 0; round < 20; ++round) {
          std::vector<int> next;
          for (const auto& h : stall->heldRequests()) {
            if (h.ticket > waiting.back().ticket) next.push_back(h.ticket);
          }
          if (next.empty()) break;
          for (const int ticket : next) stall->drop(ticket);
          quiet();
          if (::testing::Test::HasFatalFailure()) return;
        }
        // The dead host's extension lives on in this process: what it does with the answer (the
        // mirror's rows, its bookkeeping) is over before the service goes on, so none of it lands
        // after what the live host does.
        const auto until = std::chrono::steady_clock::now() + kLimit;
        while (killed.callsOut() >= deadCallsOut && std::chrono::steady_clock::now() < until) {
          for (const auto& h : stall->heldRequests()) {
            if (h.ticket > waiting.back().ticket) stall->drop(h.ticket);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_LT(killed.callsOut(), deadCallsOut) << "a killed host's call did not end";
        quiet();
        if (::testing::Test::HasFatalFailure()) return;
        // A killed process writes nothing: here its extension's bookkeeping stands in for the
        // feed only for what the late request made. A row it wrote again from its own older copy
        // of an item (the name it had before the next host renamed it) is what the feed gives
        // instead: the service's record. The mount lists it once the stall is over (a listing
        // now may send a late twin's removal into the stall).
        for (const SyncItem& was : mirrorBefore) {
          const auto now = db->item(was.id);
          if (!now || *now == was) continue;
          if (const auto folder = f.service.folderRecord(was.id)) {
            db->upsert({SyncItemMapper::item(*folder, ExtensionFixture::domain)});
          } else if (const auto file = f.service.fileRecord(was.id)) {
            db->upsert({SyncItemMapper::item(*file, ExtensionFixture::domain)});
          }
        }
      }
      stall->open();
      stall.reset();
      deadTickets.clear();
      madeInStall.clear();
      killsInStall = 0;
      if (late) hearOfLateRequests();
    };

    for (int step = 0; step < steps; ++step) {
      const auto files = filesIn();
      const int choice = below(17);
      SCOPED_TRACE("step " + std::to_string(step) + " choice " + std::to_string(choice));
      if (trace) {
        std::string m;
        for (const auto& [p, b] : model) m += p + "=" + std::to_string(b.size()) + " ";
        for (const auto& [p, b] : backups) m += p + "=" + std::to_string(b.bytes.size()) + (b.held ? "h " : " ");
        std::fprintf(stderr, "WORKLOAD step %d choice %d held %zu model %s\n", step, choice, held(), m.c_str());
      }
      // One step; a step with nothing to do returns early.
      [&] {
        if (choice <= 2 || files.empty()) {  // a new file
          const std::string path = freshName(pick(folders()));
          const std::string data = bytes();
          write(path, data, O_CREAT | O_WRONLY | O_TRUNC, 0);
          model[path] = data;
        } else if (choice == 3) {  // a write at an offset within or at the end
          writeAt(pick(files));
        } else if (choice == 4) {  // append
          const std::string path = pick(files);
          const std::string data = bytes();
          write(path, data, O_WRONLY | O_APPEND, 0);
          if (written) model[path] += data;
        } else if (choice == 5) {  // truncate
          const std::string path = pick(files);
          const std::size_t size = static_cast<std::size_t>(below(static_cast<int>(model[path].size()) + 3));
          if (bytesAway(path)) return;
          const int truncated = ::truncate((root / path).c_str(), static_cast<off_t>(size));
          if (truncated != 0 && unreachable(errno)) return;
          ASSERT_EQ(truncated, 0) << errno;
          model[path].resize(size, '\0');
        } else if (choice == 6) {  // rename: over another file, to a new name, or across extensions
          // During a stall, a new name is often in a folder made during it.
          auto folderForNew = [&] {
            std::vector<std::string> stillThere;  // not removed or moved since
            for (const auto& folder : madeInStall) {
              if (model.contains(folder)) stillThere.push_back(folder);
            }
            return stall && !stillThere.empty() && below(2) == 0 ? pick(stillThere) : pick(folders());
          };
          auto renameTo = [&](const std::string& from, const std::string& to) {
            if (from == to || doomed.contains(to) || backups.contains(to) || model.contains(to + "/")) return false;
            renameFile(from, to);
            if (::testing::Test::HasFatalFailure()) return false;
            if (model.contains(to)) replacers.insert(to);
            model[to] = model[from];
            model.erase(from);
            replacers.erase(from);
            return true;
          };
          const std::string from = pick(files);
          const int how = below(4);
          const std::string to = how == 0 ? pick(files) : how == 1 ? freshName(folderForNew()) : retyped(from);
          if (!renameTo(from, to) || how < 2 || below(2) == 0) return;
          // Soon renamed again: across extensions once more, or moved on.
          renameTo(to, below(2) == 0 ? retyped(to) : freshName(folderForNew()));
        } else if (choice == 7) {  // a safe save: a temporary file renamed over the document
          temporarySave(pick(files));
        } else if (choice == 8) {  // a backup save: the document to its backup, then a new document
          const std::string path = pick(files);
          const std::string backup = path + "~";
          stepAside(path);
          const int then = below(4);
          if (then == 0) return;  // the editor is slow: the backup holds the item a while
          saveAfresh(backup);
          if (then == 1) {  // the backup goes at once, as vim's default
            ASSERT_EQ(::unlink((root / backup).c_str()), 0) << errno;
            backups.erase(backup);
          } else if (then == 2) {  // the next save is another editor's, through a temporary file
            temporarySave(path);
          }
        } else if (choice == 15) {  // a backup is dropped, restored, kept under a real name or saved over
          if (backups.empty()) return;
          std::vector<std::string> names;
          for (const auto& [path, b] : backups) names.push_back(path);
          const std::string backup = pick(names);
          const Backup b = backups.at(backup);
          const int how = below(5);
          if (how == 0) {
            ASSERT_EQ(::unlink((root / backup).c_str()), 0) << errno;
          } else if (how == 1) {  // the user keeps the old version
            const std::string kept = freshName(pick(folders()), "k");
            renameFile(backup, kept);
            model[kept] = b.bytes;
          } else if (how == 2 && !files.empty()) {  // over another document
            const std::string over = pick(files);
            renameFile(backup, over);
            model[over] = b.bytes;
          } else if (how == 3 && !doomed.contains(b.origin)) {  // back under the document's name
            renameFile(backup, b.origin);
            model[b.origin] = b.bytes;
          } else {
            if (b.held) saveAfresh(backup);  // the editor finishes its save
            return;
          }
          backups.erase(backup);
        } else if (choice == 16) {  // an editor's session: a backup save, saves in place, the document moved away
          const std::string path = pick(files);
          stepAside(path);
          saveAfresh(path + "~");
          temporarySave(path);
          writeAt(path);
          if (below(2) == 0) return;
          std::vector<std::string> others;
          for (const auto& other : files) {
            if (other != path) others.push_back(other);
          }
          const std::string to = !others.empty() && below(2) == 0 ? pick(others) : freshName(pick(folders()));
          renameFile(path, to);
          model[to] = model[path];
          model.erase(path);
        } else if (choice == 9) {  // unlink, during a stall often of a file that replaced another
          std::vector<std::string> replacing;
          for (const auto& path : files) {
            if (replacers.contains(path)) replacing.push_back(path);
          }
          const std::string path = stall && !replacing.empty() && below(2) == 0 ? pick(replacing) : pick(files);
          const int unlinked = ::unlink((root / path).c_str());
          if (unlinked != 0 && trace) describe("unlink of " + path + " failed");
          ASSERT_EQ(unlinked, 0) << errno;
          model.erase(path);
        } else if (choice == 10) {  // mkdir
          const std::string path = pick(folders()) + "d" + std::to_string(++made) + "/";
          const int madeFolder = ::mkdir((root / path).c_str(), 0755);
          if (madeFolder != 0 && trace) describe("mkdir of " + path + " failed");
          ASSERT_EQ(madeFolder, 0) << path << ": " << errno;
          model[path] = "";
          if (stall) madeInStall.push_back(path);
        } else if (choice == 11) {  // rmdir of an empty folder, or a folder moved into another
          const std::string folder = pick(folders());
          if (folder.empty()) return;
          const bool empty = std::none_of(model.begin(), model.end(),
                                          [&](const auto& e) { return e.first != folder && e.first.starts_with(folder); }) &&
                             std::none_of(backups.begin(), backups.end(),
                                          [&](const auto& e) { return e.first.starts_with(folder); });
          if (empty && below(2) == 0) {
            ASSERT_EQ(::rmdir((root / folder).c_str()), 0) << errno;
            model.erase(folder);
            return;
          }
          const std::string into = pick(folders());
          if (into.starts_with(folder)) return;
          // An editor's save half done stays where it is.
          if (std::any_of(backups.begin(), backups.end(),
                          [&](const auto& e) { return e.second.held && e.first.starts_with(folder); })) {
            return;
          }
          const std::string moved = into + "m" + std::to_string(++made) + "/";
          ASSERT_EQ(::rename((root / folder).c_str(), (root / moved).c_str()), 0) << folder << ": " << errno;
          Tree next;
          for (auto& [path, data] : model) {
            next[path.starts_with(folder) ? moved + path.substr(folder.size()) : path] = data;
          }
          model = std::move(next);
          std::map<std::string, Doomed> stillDoomed;
          for (auto& [path, d] : doomed) {
            stillDoomed[path.starts_with(folder) ? moved + path.substr(folder.size()) : path] = d;
          }
          doomed = std::move(stillDoomed);
          std::map<std::string, Backup> stillBackups;
          for (auto& [path, b] : backups) {
            if (b.origin.starts_with(folder)) b.origin = moved + b.origin.substr(folder.size());
            stillBackups[path.starts_with(folder) ? moved + path.substr(folder.size()) : path] = b;
          }
          backups = std::move(stillBackups);
        } else if (choice == 12) {  // time passes: what settled goes (or waits at the gate)
          // Not while the service is down: the host's probe would go at a time of its own.
          if (offline) return;
          clock->advance(std::chrono::seconds(1));
        } else if (choice == 14 && below(3) == 0) {  // another device saves a file just before this one edits it
          // Its save goes now (not while the service is down or holds its calls), and this one's
          // mirror does not hear of it before the edit goes.
          if (offline || stall || !gates.empty()) return;
          const auto staged = domain->replica().stagedWrites();
          const auto ops = domain->replica().namespaceOps();
          std::vector<std::pair<std::string, Doomed>> alone;  // sent, with the service's version known
          for (const auto& path : files) {
            struct stat st {};
            if (::stat((root / path).c_str(), &st) != 0) continue;
            const auto item = domain->replica().item(st.st_ino);
            if (!item || fp::host::isLocalIdentifier(item->identifier)) continue;
            if (std::any_of(staged.begin(), staged.end(), [&](const auto& w) {
                  return w.inode == st.st_ino || w.identifier == item->identifier;
                })) {
              continue;
            }
            if (std::any_of(ops.begin(), ops.end(), [&](const auto& op) { return op.inode == st.st_ino; })) continue;
            if (std::any_of(backups.begin(), backups.end(), [&](const auto& b) { return b.second.origin == path; })) {
              continue;
            }
            const auto row = db->item(item->identifier);
            if (!row || !row->activeVersionId) continue;
            alone.emplace_back(path, Doomed{st.st_ino, item->identifier, Fate::first, "", "", ""});
          }
          if (alone.empty()) return;
          auto [path, d] = alone[static_cast<std::size_t>(below(static_cast<int>(alone.size())))];
          d.theirs = "theirs " + bytes();
          ASSERT_NO_THROW(otherDevice.save(*db->item(d.identifier), d.theirs));
          d.mine = bytes();
          write(path, d.mine, O_WRONLY | O_TRUNC, 0);
          ASSERT_TRUE(written);
          model[path] = d.mine;
          if (trace) std::fprintf(stderr, "WORKLOAD %s saved by another device first\n", path.c_str());
          doomed[path] = d;
        } else if (choice == 14) {  // another client, or the service, meets a file's unsent edit
          if (offline || stall) return;
          // Closed and waiting, alone: an edit already with the service races the other client
          // at the service itself, which no client can tell.
          const auto staged = domain->replica().stagedWrites();
          std::vector<std::pair<std::string, fp::host::StagedWrite>> waiting;
          for (const auto& path : files) {
            struct stat st {};
            if (::stat((root / path).c_str(), &st) != 0) continue;
            // An editor's save may leave an older write of the item at another inode.
            std::vector<fp::host::StagedWrite> mine;
            for (const auto& w : staged) {
              if (w.inode == st.st_ino) mine.push_back(w);
            }
            if (mine.size() != 1) continue;
            const auto ofItem = std::count_if(staged.begin(), staged.end(),
                                              [&](const auto& w) { return w.identifier == mine[0].identifier; });
            if (ofItem == 1 && mine[0].state == fp::host::StagedState::pending && !mine[0].provisional &&
                !fp::host::isLocalIdentifier(mine[0].identifier)) {
              waiting.emplace_back(path, mine[0]);
            }
          }
          if (waiting.empty()) return;
          const auto& [path, edit] = waiting[static_cast<std::size_t>(below(static_cast<int>(waiting.size())))];
          Doomed d{edit.inode, edit.identifier, static_cast<Fate>(below(3)), "", model[path],
                   fs::relative(edit.relativePath, "Design/Work").string()};
          // A rename across extensions under way has the item's contents already (a deletion of
          // the item with the service's change in it races at the service); one still waiting
          // sends the edit to a new item, which the refusal queued for this one never meets.
          const auto ops = domain->replica().namespaceOps();
          if (std::any_of(ops.begin(), ops.end(), [&](const auto& op) {
                return op.inode == edit.inode &&
                       (op.state == fp::host::StagedState::sending || d.fate == Fate::refused);
              })) {
            return;
          }
          if (d.fate == Fate::theirs) {
            d.theirs = bytes();
            const std::string version = "v" + std::to_string(++made);
            f.service.setVersionBytes(d.identifier, version, d.theirs);
            f.service.setActiveVersion(d.identifier, version);
            db->setActiveVersion(d.identifier, version, static_cast<double>(d.theirs.size()));
          } else if (d.fate == Fate::gone) {
            // As the app takes the service's deletion into the mirror.
            f.service.remove(d.identifier);
            db->rememberTombstone(ExtensionFixture::domain, d.identifier);
            db->deleteItems({d.identifier});
          } else {
            // Marked, so that the edit differs from every version the service holds.
            const std::string mark = "!" + std::to_string(step);
            write(path, mark, O_WRONLY | O_APPEND, 0);
            model[path] += mark;
            d.mine = model[path];
            f.service.scriptError("POST", uploadPath(d.identifier), 403);
          }
          if (d.fate != Fate::refused) db->bumpContentGeneration(ExtensionFixture::domain);
          if (trace) std::fprintf(stderr, "WORKLOAD %s doomed (fate %d)\n", path.c_str(), static_cast<int>(d.fate));
          doomed[path] = d;
          domain->signalEnumerator();
        } else if (!gates.empty()) {  // the service answers what it held
          if (held() > 0 && below(3) == 0) {  // the host is killed while the service holds its calls
            killHost();
            return;
          }
          for (const auto& gate : gates) gate->open();
          gates.clear();
        } else if (stall) {  // the stall goes on with the host killed, or the service resumes
          if (killsInStall < 2 && below(3) == 0) {
            ++killsInStall;
            killHost();
            return;
          }
          endStall();
        } else if (offline) {
          if (below(3) == 0) killHost();  // the host is killed during the outage
          if (::testing::Test::HasFatalFailure()) return;
          backOnline();
        } else if (const int event = below(stalls ? 5 : 4); event <= 1) {  // the service holds its requests a while
          const int which = below(3);                         // creations, changes or both
          if (which != 1) gates.push_back(f.service.gate("POST", "*"));
          if (which != 0) gates.push_back(f.service.gate("PATCH", "*"));
        } else if (event == 2) {  // the service goes down a while
          if (below(2) == 0) {
            // Just after a folder was made: the service makes it, and its answer is lost.
            const std::string folder = pick(folders()) + "w" + std::to_string(++made) + "/";
            f.service.dropAnswerAfterCommit("POST", "folders");
            ASSERT_EQ(::mkdir((root / folder).c_str(), 0755), 0) << folder << ": " << errno;
            model[folder] = "";
            quiet();
            f.service.setUnavailable(true);
            offline = true;
            // The user goes on in it meanwhile.
            const std::string inside = freshName(folder);
            const std::string data = bytes();
            write(inside, data, O_CREAT | O_WRONLY | O_TRUNC, 0);
            model[inside] = data;
            const std::string sub = folder + "d" + std::to_string(++made) + "/";
            ASSERT_EQ(::mkdir((root / sub).c_str(), 0755), 0) << sub << ": " << errno;
            model[sub] = "";
            return;
          }
          f.service.setUnavailable(true);
          offline = true;
        } else if (event == 4) {  // the service stalls, maybe right after a host was killed
          if (below(3) == 0) killHost();
          if (::testing::Test::HasFatalFailure()) return;
          const bool inNewFolder = below(2) == 0;
          std::string folder;
          if (inNewFolder) {  // a folder the service made just before
            folder = pick(folders()) + "w" + std::to_string(++made) + "/";
            ASSERT_EQ(::mkdir((root / folder).c_str(), 0755), 0) << folder << ": " << errno;
            model[folder] = "";
            quiet();
          }
          stall = f.service.stall();
          if (!inNewFolder) return;
          // The user goes on in it at once: a folder and a file in it, whose creations the service
          // holds.
          const std::string sub = folder + "d" + std::to_string(++made) + "/";
          ASSERT_EQ(::mkdir((root / sub).c_str(), 0755), 0) << sub << ": " << errno;
          model[sub] = "";
          madeInStall.push_back(sub);
          const std::string inside = freshName(sub);
          const std::string data = bytes();
          write(inside, data, O_CREAT | O_WRONLY | O_TRUNC, 0);
          model[inside] = data;
          clock->advance(std::chrono::seconds(1));
        } else {  // the host stops and starts again
          quiet();
          domain.reset();
          mount();
        }
      }();
      quiet();
      if (::testing::Test::HasFatalFailure()) return;
      settleDoomed();
      if (trace) {
        std::string journal;
        for (const auto& w : domain->replica().stagedWrites()) {
          journal += " w" + std::to_string(w.row) + ":" + std::to_string(w.inode) + ":" +
                     w.relativePath.filename().string() + ":" + std::to_string(static_cast<int>(w.state)) +
                     (w.provisional ? "p" : "");
        }
        for (const auto& op : domain->replica().namespaceOps()) {
          journal += " o" + std::to_string(op.row) + ":" + std::to_string(op.inode) + ":k" +
                     std::to_string(static_cast<int>(op.kind)) + ":" + std::to_string(static_cast<int>(op.state));
        }
        std::fprintf(stderr, "WORKLOAD journal%s\n", journal.c_str());
      }
    }
    for (const auto& gate : gates) gate->open();
    gates.clear();
    if (stall) endStall();
    if (::testing::Test::HasFatalFailure()) return;
    if (offline) backOnline();
    auto drain = [&] {
      for (int i = 0; i < 4; ++i) {
        clock->advance(std::chrono::seconds(2));
        ASSERT_TRUE(domain->waitUntilWrittenBack(kLimit));
      }
    };
    drain();
    if (::testing::Test::HasFatalFailure()) return;
    // The backups still there, each with its document's old bytes, beside the model's tree.
    if (!backups.empty()) {
      Tree shown = model;
      for (const auto& [path, b] : backups) shown[path] = b.bytes;
      for (const auto& [path, d] : doomed) shown.erase(path);  // not settled yet: checked below
      Tree walked = walk(root);
      for (const auto& [path, d] : doomed) walked.erase(path);
      expectTree(walked, shown, "the mount with the editors' backups");
      // The editors are done: each backup goes or is kept under a real name.
      for (const auto& [path, b] : backups) {
        if (below(2) == 0) {
          ASSERT_EQ(::unlink((root / path).c_str()), 0) << path << ": " << errno;
        } else {
          const std::string kept = freshName(pick(folders()), "k");
          renameFile(path, kept);
          model[kept] = b.bytes;
        }
      }
      backups.clear();
      quiet();
      drain();
      if (::testing::Test::HasFatalFailure()) return;
    }
    settleDoomed();
    EXPECT_TRUE(doomed.empty()) << doomed.size() << " edits that met a change were still not sent";
    if (trace) {
      for (const auto& op : domain->replica().namespaceOps()) {
        std::fprintf(stderr,
                     "WORKLOAD left: op %lld kind %d inode %llu name %s state "
                     "%d attempts %d\n",
                     static_cast<long long>(op.row), static_cast<int>(op.kind),
                     static_cast<unsigned long long>(op.inode), op.name.c_str(), static_cast<int>(op.state),
                     op.attempts);
      }
      for (const auto& w : domain->replica().stagedWrites()) {
        std::fprintf(stderr, "WORKLOAD left: write %lld inode %llu %s %s state %d attempts %d\n",
                     static_cast<long long>(w.row), static_cast<unsigned long long>(w.inode), w.identifier.c_str(),
                     w.relativePath.c_str(), static_cast<int>(w.state), w.attempts);
      }
    }
    expectTree(walk(root), model, "the mount");
    EXPECT_TRUE(domain->replica().stagedWrites().empty());
    EXPECT_TRUE(domain->replica().namespaceOps().empty());
    for (const auto& r : f.service.requests()) {
      EXPECT_EQ(r.body.find(".goutputstream"), std::string::npos) << "a scratch file reached the service";
      EXPECT_EQ(r.body.find("~\""), std::string::npos) << "a backup reached the service: " << r.method << " " << r.path
                                                        << " " << r.body;
    }

    // The service itself, as another device or the web shows it.
    Tree onTheService;
    for (const auto& [path, bytes] : f.service.workspaceTree(ExtensionFixture::domain, "w1")) {
      if (path.starts_with("Work/") && path != "Work/") onTheService[path.substr(5)] = bytes;
    }
    expectTree(onTheService, model, "the service");

    // The service's side: the mount again from nothing but the mirror and the service's bytes.
    domain.reset();
    fs::remove_all(f.home.path() / "FileProvider/q1");
    fs::remove_all(f.home.path() / "Caches/FileProvider/q1");
    mount();
    expectTree(walk(root), model, "the mount made anew from the mirror");
    EXPECT_EQ(recovered(), expectedKept) << "the recovery folder";
  }
};

}  // namespace orvane::test
