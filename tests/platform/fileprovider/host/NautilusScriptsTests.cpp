/*
 * Checks the Nautilus script integration in two parts. linkNautilusScripts() must symlink the two
 * installed scripts, but not README, into the user's Nautilus scripts folder, and report a result
 * per name. Each case runs it twice: the second run must report alreadyLinked and leave the user's
 * own entries as they were. The shell scripts under ORVANE_DESKTOP_ENTRIES are then run by /bin/sh
 * with a minimal environment, and the arguments they pass to orvane-fileprovider are read back.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>

#include "platform/fileprovider/host/NautilusScripts.h"
#include "tests/platform/container/ScratchHome.h"
#include "tests/platform/fileprovider/host/TestImages.h"

extern char** environ;

namespace orvane::fileprovider::host::test {
namespace {

namespace fs = std::filesystem;
using Outcome = ScriptLink::Outcome;

// The permissions are set after writing and replace the file's mode entirely.
void writeFile(const fs::path& path, const std::string& text, fs::perms perms) {
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// An installed folder with the two scripts and a file that is no script.
struct Installed {
  Installed() {
    fs::create_directories(folder);
    writeFile(folder / "Send as Transfer", "#!/bin/sh\n", fs::perms::owner_all);
    writeFile(folder / "Open on the web", "#!/bin/sh\n", fs::perms::owner_all);
    writeFile(folder / "README", "not a script\n", fs::perms::owner_read);
  }
  orvane::testing::ScratchDirectory scratch;
  fs::path folder = scratch.path() / "share" / "orvane" / "nautilus-scripts";
  fs::path home = scratch.path() / "home";
  // The folder Nautilus reads its script menu from, under the scratch home.
  fs::path menu = home / ".local" / "share" / "nautilus" / "scripts";
};

// Keyed by name so the order of the results does not matter; for a duplicate name, the last result
// wins.
std::map<std::string, Outcome> outcomes(const std::vector<ScriptLink>& links) {
  std::map<std::string, Outcome> out;
  for (const auto& l : links) out[l.name] = l.outcome;
  return out;
}

TEST(NautilusScripts, LinkedOnceAndNeverOverAUsersOwnEntry) {
  struct Case {
    const char* name;
    std::function<void(const Installed&)> before;
    std::map<std::string, Outcome> first;
  } cases[] = {
      {"fresh home", [](const Installed&) {},
       {{"Open on the web", Outcome::linked}, {"Send as Transfer", Outcome::linked}}},
      {"user's own script",
       [](const Installed& i) {
         fs::create_directories(i.menu);
         writeFile(i.menu / "Open on the web", "#!/bin/sh\necho mine\n", fs::perms::owner_all);
       },
       {{"Open on the web", Outcome::keptOther}, {"Send as Transfer", Outcome::linked}}},
      {"user's link elsewhere",
       [](const Installed& i) {
         fs::create_directories(i.menu);
         fs::create_symlink("/usr/bin/true", i.menu / "Send as Transfer");
       },
       {{"Open on the web", Outcome::linked}, {"Send as Transfer", Outcome::keptOther}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installed i;
    c.before(i);
    auto userFile = i.menu / "Open on the web";
    // Taken before linking so the test can check the user's file is untouched; a symlink reads as
    // "", which leaves it out of that check.
    std::string userText = fs::is_symlink(userFile) ? "" : readFile(userFile);

    EXPECT_EQ(outcomes(linkNautilusScripts(i.folder, i.home)), c.first);
    std::map<std::string, Outcome> again;
    for (const auto& [name, outcome] : c.first) {
      // On the second run each link made by the first run must read as alreadyLinked, while kept
      // entries keep their outcome.
      again[name] = outcome == Outcome::linked ? Outcome::alreadyLinked : outcome;
      if (outcome == Outcome::linked) {
        EXPECT_EQ(fs::read_symlink(i.menu / name), i.folder / name);
      }
    }
    EXPECT_EQ(outcomes(linkNautilusScripts(i.folder, i.home)), again);
    EXPECT_EQ(fs::is_symlink(userFile) ? "" : readFile(userFile), userText);
    if (c.first.at("Send as Transfer") == Outcome::keptOther) {
      EXPECT_EQ(fs::read_symlink(i.menu / "Send as Transfer"), "/usr/bin/true");
    }
    // symlink_status checks the name itself, so even a dangling link to README would count.
    EXPECT_FALSE(fs::exists(fs::symlink_status(i.menu / "README")));
  }

  // Nothing installed: nothing to link, nothing made.
  orvane::testing::ScratchDirectory empty;
  // With no installed folder, nothing is linked and the home folder is not created.
  EXPECT_TRUE(linkNautilusScripts(empty.path() / "missing", empty.path() / "home").empty());
  EXPECT_FALSE(fs::exists(empty.path() / "home"));
}

// Runs an installed script as Nautilus does, with a stand-in program on PATH that writes each
// argument it gets followed by a NUL; returns them, or none when the program was not run.
std::optional<std::vector<std::string>> runScript(const std::string& script, const std::string& selection) {
  orvane::testing::ScratchDirectory scratch;
  fs::path out = scratch.path() / "args";
  // The redirect applies to the whole loop, so every argument goes into one file, each ending in a
  // NUL.
  writeFile(scratch.path() / "orvane-fileprovider",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$ARGS_OUT\"\n", fs::perms::owner_all);
  // The scratch folder comes first on PATH, so the script's call to orvane-fileprovider finds this
  // program.
  std::string path = "PATH=" + scratch.path().string() + ":/usr/bin:/bin";
  std::string selected = "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS=" + selection;
  std::string argsOut = "ARGS_OUT=" + out.string();
  std::string scriptPath = std::string(ORVANE_DESKTOP_ENTRIES) + "/" + script;
  // Running through /bin/sh means the script needs no execute bit.
  char* argv[] = {const_cast<char*>("/bin/sh"), scriptPath.data(), nullptr};
  char* envp[] = {path.data(), selected.data(), argsOut.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, envp) != 0) throw std::runtime_error("spawn failed");
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The script must exit 0 even when it calls nothing.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // No output file means the program never ran.
  if (!fs::exists(out)) return std::nullopt;
  std::string bytes = readFile(out);
  std::vector<std::string> args;
  // Splits on NUL; the program ends every argument with one, so nothing follows the last.
  for (std::size_t at = 0, nul; (nul = bytes.find('\0', at)) != std::string::npos; at = nul + 1) {
    args.push_back(bytes.substr(at, nul - at));
  }
  return args;
}

// The selection is one path per line. Each line becomes exactly one argument, with no globbing,
// quote or variable expansion and no trimming, and an empty selection runs nothing.
TEST(NautilusScripts, ScriptsPassEachSelectedPathAsOneArgument) {
  struct Case {
    const char* script;
    std::string selection;
    std::optional<std::vector<std::string>> args;
  } cases[] = {
      {"send-transfer.sh", "/m/a b.png\n/m/*\n/m/tab\there\n/m/q\"'$HOME`x`\n",
       std::vector<std::string>{"action", "send-transfer", "/m/a b.png", "/m/*", "/m/tab\there", "/m/q\"'$HOME`x`"}},
      {"open-in-web.sh", "/m/ lead and trail \n",
       std::vector<std::string>{"action", "open-in-web", "/m/ lead and trail "}},
      {"open-in-web.sh", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " " + c.selection);
    EXPECT_EQ(runScript(c.script, c.selection), c.args);
  }
}

}  // namespace
}  // namespace orvane::fileprovider::host::test
