#include "platform/workspace/Workspace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/workspace/WorkspaceError.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::workspace {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ScratchDirectory;
using namespace std::chrono_literals;

constexpr auto noWait = 0ms;
constexpr auto untilItExits = 20s;  // a bound for failures; openURL returns as soon as the opener exits

std::vector<std::string> splitAtNul(const std::string& text) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (std::string::size_type end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  return parts;
}

// A scratch folder with fake programs: shell scripts that write what they saw to "record".
class FakePrograms : public ::testing::Test {
 protected:
  fs::path record() const { return scratch_.path() / "record"; }
  fs::path gate() const { return scratch_.path() / "gate"; }

  // A script that writes its argv (NUL after each) to the record, then runs tail.
  fs::path opener(const std::string& tail = "exit 0") const {
    return script("opener", "printf '%s\\0' \"$0\" \"$@\" > '" + record().string() + "'\n" + tail + "\n");
  }

  fs::path script(const std::string& name, const std::string& body) const {
    const fs::path path = scratch_.path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  std::string readRecordFile() const {
    std::ifstream in(record(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Makes the record a FIFO, for programs still running when the test reads what they wrote.
  void recordThroughFifo() const { ASSERT_EQ(::mkfifo(record().c_str(), 0600), 0); }

  // Everything written to the record FIFO until its writer closes it; "" after the time limit.
  std::string readRecordFifo() const {
    const int fd = ::open(record().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string text;
    pollfd p{fd, POLLIN, 0};
    // No writer has opened it yet: poll waits for the first bytes. Then read until end of file.
    while (::poll(&p, 1, 20000) == 1) {
      char buffer[512];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        break;
      }
    }
    ::close(fd);
    return text;
  }

  ScratchDirectory scratch_;
};

using OpenURL = FakePrograms;

TEST_F(OpenURL, OpensOnlyWebLinksAndOurSchemeWithTheURLAsTheOnlyArgument) {
  const fs::path program = opener();
  const Workspace workspace(program, untilItExits);
  struct Case {
    const char* text;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.com/a/b?c=d&e#f", true},
      {"http://127.0.0.1:8080/", true},
      {"orvane-desktop://transfer-staged", true},
      {"https://example.com/$(touch%20pwned)?q=a;rm%20-rf&x=`id`|y", true},
      {"file:///etc/passwd", false},
      {"javascript://x/%0Aalert(1)", false},
      {"ftp://example.com/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove(record());
    // A URL we cannot even build never reaches the opener either.
    const auto url = url::URL::parse(c.text);
    ASSERT_TRUE(url || !c.opened);
    EXPECT_EQ(url && workspace.openURL(*url), c.opened);
    if (c.opened) {
      EXPECT_EQ(splitAtNul(readRecordFile()), (std::vector<std::string>{program.string(), c.text}));
    } else {
      EXPECT_FALSE(fs::exists(record())) << "the opener was started";
    }
  }
}

TEST_F(OpenURL, TrueOnlyWhenTheOpenerSucceedsAndItIsReaped) {
  const auto url = *url::URL::parse("https://example.com/");
  const fs::path pidFile = scratch_.path() / "pid";
  struct Case {
    const char* name;
    std::string tail;
    bool opened;
  };
  const Case cases[] = {
      {"exits 0", "exit 0", true},
      {"exits non-zero", "exit 3", false},
      {"killed", "kill -KILL $$", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(pidFile);
    const Workspace workspace(opener("echo $$ > '" + pidFile.string() + "'\n" + c.tail), untilItExits);
    EXPECT_EQ(workspace.openURL(url), c.opened);
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "left a zombie";
    EXPECT_EQ(errno, ECHILD);
  }
  EXPECT_FALSE(Workspace(scratch_.path() / "missing", untilItExits).openURL(url));
}

TEST_F(OpenURL, AnOpenerStillRunningAfterTheWaitCountsAsOpened) {
  ASSERT_EQ(::mkfifo(gate().c_str(), 0600), 0);
  recordThroughFifo();
  const fs::path program = opener("read -r line < '" + gate().string() + "'");
  EXPECT_TRUE(Workspace(program, noWait).openURL(*url::URL::parse("https://example.com/")));
  EXPECT_EQ(splitAtNul(readRecordFifo()), (std::vector<std::string>{program.string(), "https://example.com/"}));
  std::ofstream(gate()) << "go\n";  // the opener is past its record and opening the gate: let it end
}

TEST_F(OpenURL, TheOpenerStartsWithNoSignalBlocked) {
  recordThroughFifo();
  // Read by the shell itself: a command it forks would catch the shell blocking signals around the fork.
  const fs::path program = script("opener", "while read -r key value; do [ \"$key\" = SigBlk: ] && echo \"$value\"; done"
                                            " < /proc/$$/status > '" + record().string() + "'\n");
  bool opened = false;
  std::thread caller([&] {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    opened = Workspace(program, noWait).openURL(*url::URL::parse("https://example.com/"));
  });
  caller.join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(readRecordFifo(), "0000000000000000\n");
}

using OpenApplication = FakePrograms;

TEST_F(OpenApplication, StartsTheProgramAloneInANewSession) {
  recordThroughFifo();
  // Fields 1 and 6 of /proc/<pid>/stat are the pid and the session id.
  const fs::path program = script(
      "orvane", "count=$#\nset -- $(cat /proc/$$/stat)\necho \"$count $1 $6\" > '" + record().string() + "'\n");
  int calls = 0;
  std::exception_ptr error = std::make_exception_ptr(std::runtime_error("not called"));
  Workspace().openApplication(program, [&](std::exception_ptr e) {
    ++calls;
    error = e;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(error, nullptr);
  int arguments = -1;
  pid_t pid = 0, session = 0;
  std::istringstream(readRecordFifo()) >> arguments >> pid >> session;
  EXPECT_EQ(arguments, 0);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(session, pid) << "not the leader of a session of its own";
}

TEST_F(OpenApplication, ReportsAProgramThatCannotStart) {
  const fs::path notExecutable = scratch_.path() / "plain";
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  struct Case {
    const char* name;
    fs::path program;
    int errorNumber;
  };
  const Case cases[] = {
      {"missing", scratch_.path() / "orvane", ENOENT},
      {"not executable", notExecutable, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    std::exception_ptr error;
    Workspace().openApplication(c.program, [&](std::exception_ptr e) {
      ++calls;
      error = e;
    });
    EXPECT_EQ(calls, 1);
    ASSERT_NE(error, nullptr);
    try {
      std::rethrow_exception(error);
    } catch (const WorkspaceError& e) {
      EXPECT_EQ(e.kind, WorkspaceError::Kind::spawnFailed);
      EXPECT_EQ(e.errorNumber, c.errorNumber);
    }
  }
}

}  // namespace
}  // namespace orvane::workspace
