/*
 * Checks how the container module places per-user directories from ORVANE_HOME, the XDG variables
 * and HOME, and how it checks, builds and creates group containers and socket paths. Each test
 * sets the environment through ScopedEnvironment and works inside a ScratchDirectory, so variables
 * are restored and the scratch files removed when it ends. Lookups give nullopt when no usable
 * location is set, while bad group names and failed creation throw ContainerError carrying a kind.
 * The socket tests cover paths that would exceed maxSocketPathBytes.
 */
#include "platform/container/Container.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/container/SocketFolder.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::container {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ScopedEnvironment;
using orvane::testing::ScratchDirectory;

// A valid group name with dots in it, used by every test as a single path component under
// data/orvane/group.
constexpr const char* appGroup = "K4TZ9QW2LP.app.orvane.desktop";

// Keeps the permission bits plus setuid, setgid and sticky, and gives 0 when stat fails, so a
// missing path never passes a 0700 check.
unsigned modeOf(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(Container, DirectoriesFollowOrvaneHomeThenXdgThenHome) {
  ScratchDirectory scratch;
  const std::string root = scratch.path().string();
  using Env = std::optional<std::string>;
  struct Case {
    const char* name;
    Env orvaneHome, xdgData, xdgConfig, home;
    std::optional<std::string> data, config;  // relative to root; nullopt = undetermined
  };
  // Precedence: a non-empty ORVANE_HOME decides both directories; otherwise each absolute XDG
  // variable decides its own; otherwise an absolute HOME does. Empty or relative values count as
  // unset.
  const Case cases[] = {
      {"ORVANE_HOME wins over everything", root + "/o", root + "/xd", root + "/xc", root + "/h", "/o/data",
       "/o/config"},
      {"XDG variables win over HOME", std::nullopt, root + "/xd", root + "/xc", root + "/h", "/xd", "/xc"},
      {"HOME alone", std::nullopt, std::nullopt, std::nullopt, root + "/h", "/h/.local/share", "/h/.config"},
      {"empty values count as unset", "", "", "", root + "/h", "/h/.local/share", "/h/.config"},
      {"relative XDG values are ignored", std::nullopt, "rel/data", "rel/config", root + "/h",
       "/h/.local/share", "/h/.config"},
      {"each XDG variable stands alone", std::nullopt, root + "/xd", std::nullopt, std::nullopt, "/xd",
       std::nullopt},
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"relative HOME is ignored", std::nullopt, std::nullopt, std::nullopt, "h", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All four variables are set or unset in every case, so nothing leaks in from the previous
    // case or the real environment.
    ScopedEnvironment env({{"ORVANE_HOME", c.orvaneHome},
                           {"XDG_DATA_HOME", c.xdgData},
                           {"XDG_CONFIG_HOME", c.xdgConfig},
                           {"HOME", c.home}});
    const auto expectedData = c.data ? std::optional<fs::path>(root + *c.data) : std::nullopt;
    const auto expectedConfig = c.config ? std::optional<fs::path>(root + *c.config) : std::nullopt;
    EXPECT_EQ(dataDirectory(), expectedData);
    EXPECT_EQ(configDirectory(), expectedConfig);
    // The derived paths follow their base: in the first case the group container is
    // root/o/data/orvane/group/<appGroup> and the defaults folder is root/o/config/orvane, and
    // each is nullopt whenever its base is.
    EXPECT_EQ(groupContainerPath(appGroup),
              expectedData ? std::optional<fs::path>(*expectedData / "orvane/group" / appGroup) : std::nullopt);
    EXPECT_EQ(standardDefaultsDirectory(),
              expectedConfig ? std::optional<fs::path>(*expectedConfig / "orvane") : std::nullopt);
  }
}

TEST(Container, RelativeOrvaneHomeIsFixedAgainstTheWorkingDirectory) {
  ScopedEnvironment env({{"ORVANE_HOME", "relative/home"}});
  // Unlike XDG and HOME, a relative ORVANE_HOME is kept and made absolute: with working directory
  // /w the data directory is /w/relative/home/data.
  EXPECT_EQ(dataDirectory(), fs::current_path() / "relative/home/data");
}

TEST(Container, AppGroupThatIsNotOnePathComponentIsRejected) {
  ScratchDirectory scratch;
  // Each is empty, a dot name, contains a slash or holds a NUL; the last string is built with
  // length 3 so its NUL is kept.
  const std::string bad[] = {"", ".", "..", "a/b", "/", "../escape", "group/", std::string("a\0b", 3)};
  // Run once with a home and once with none, so the name is rejected whether or not a location
  // exists.
  for (const auto& home : {std::optional<std::string>(scratch.path().string()), std::optional<std::string>()}) {
    ScopedEnvironment env(
        {{"ORVANE_HOME", home}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}});
    for (const auto& name : bad) {
      SCOPED_TRACE(name);
      try {
        groupContainerPath(name);
        ADD_FAILURE() << "accepted";
      } catch (const ContainerError& e) {
        EXPECT_EQ(e.kind, ContainerError::Kind::invalidAppGroup);
      }
      EXPECT_THROW(createGroupContainer(name), ContainerError);
    }
  }
  // None of the rejected calls created anything, not even the data directory.
  EXPECT_FALSE(fs::exists(scratch.path() / "data"));

  // Dots are ordinary characters in a group name.
  ScopedEnvironment env({{"ORVANE_HOME", scratch.path().string()}});
  // Only exact "." and ".." count as dot names; other names with dots become one folder of that
  // name.
  for (const char* good : {"...", ".hidden", "a..b", appGroup}) {
    EXPECT_EQ(groupContainerPath(good), scratch.path() / "data/orvane/group" / good);
  }
}

TEST(Container, CreatesTheContainerPrivatelyAndAgainWithoutComplaint) {
  ScratchDirectory scratch;
  ScopedEnvironment env({{"ORVANE_HOME", scratch.path().string()}});
  // A permissive umask must not leak into the container's mode.
  const mode_t previousMask = ::umask(0);
  // Asked for first, the temporary directory lands at tmp inside the container path that
  // createGroupContainer returns next.
  const auto temporary = createTemporaryDirectory(appGroup);
  const auto created = createGroupContainer(appGroup);
  // A second creation when everything exists gives the same path rather than failing.
  const auto again = createGroupContainer(appGroup);
  ::umask(previousMask);

  ASSERT_EQ(created, scratch.path() / "data/orvane/group" / appGroup);
  EXPECT_EQ(again, created);
  EXPECT_EQ(temporary, *created / "tmp");
  EXPECT_TRUE(fs::is_directory(*created));
  // Every level from data down to tmp ends with mode 0700.
  for (const fs::path& dir : {*temporary, *created, created->parent_path(), scratch.path() / "data/orvane", scratch.path() / "data"}) {
    EXPECT_EQ(modeOf(dir), 0700u) << dir;
  }
}

TEST(Container, CreationWithoutHomeGivesNothingAndABlockedPathFails) {
  {
    ScopedEnvironment env(
        {{"ORVANE_HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}});
    // With no location at all, creation gives nullopt instead of throwing.
    EXPECT_EQ(createGroupContainer(appGroup), std::nullopt);
  }
  ScratchDirectory scratch;
  ScopedEnvironment env({{"ORVANE_HOME", scratch.path().string()}});
  // A regular file at the data directory's path makes creating the folders beneath it fail.
  std::ofstream(scratch.path() / "data") << "a file where the data directory belongs";
  try {
    createGroupContainer(appGroup);
    ADD_FAILURE() << "created through a file";
  } catch (const ContainerError& e) {
    EXPECT_EQ(e.kind, ContainerError::Kind::creationFailed);
    // The error carries a nonzero errno.
    EXPECT_NE(e.errorNumber, 0);
  }
}

// A socket path holds 107 bytes: wherever the home is, the path fits, and stays one per home.
TEST(Container, SocketsLiveInTheRuntimeFolderOrAShortOneOfTheirOwn) {
  const std::string uid = std::to_string(::getuid());
  // 116 bytes before anything is appended, already over the 107-byte limit.
  const std::string longHome = "/home/" + std::string(110, 'h');
  using Env = std::optional<std::string>;
  struct Case {
    const char* name;
    Env orvaneHome, runtime;
    std::string expectedPrefix;
  } cases[] = {
      {"runtime folder", std::nullopt, "/run/user/1000", "/run/user/1000/orvane/fp.sock"},
      {"ORVANE_HOME", "/tmp/oh", "/run/user/1000", "/tmp/oh/run/fp.sock"},
      {"no runtime folder", std::nullopt, std::nullopt, "/tmp/orvane-" + uid + "/fp.sock"},
      {"relative runtime folder", std::nullopt, "run/user", "/tmp/orvane-" + uid + "/fp.sock"},
      {"ORVANE_HOME too long", longHome, "/run/user/1000", "/run/user/1000/orvane-" + uid + "-"},
      {"runtime folder too long", std::nullopt, longHome, "/tmp/orvane-" + uid + "-"},
  };
  // The cases trace the rules: ORVANE_HOME puts sockets in its run folder, else an absolute
  // XDG_RUNTIME_DIR gets an orvane folder, else /tmp/orvane-<uid> is used; when the chosen place
  // is too long, a folder starting orvane-<uid>- in the runtime folder or /tmp is used instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment env({{"ORVANE_HOME", c.orvaneHome}, {"XDG_RUNTIME_DIR", c.runtime}});
    const std::string path = socketPath("fp.sock").string();
    EXPECT_TRUE(path.starts_with(c.expectedPrefix)) << path;
    EXPECT_TRUE(path.ends_with("/fp.sock")) << path;
    // Whatever the case, the whole path, file name included, fits the limit.
    EXPECT_LE(path.size(), maxSocketPathBytes);
  }
  // XDG_RUNTIME_DIR stays unset from this scope while the nested one below changes only
  // ORVANE_HOME.
  ScopedEnvironment first({{"ORVANE_HOME", longHome + "/a"}, {"XDG_RUNTIME_DIR", std::nullopt}});
  const auto one = socketPath("fp.sock");
  ScopedEnvironment second({{"ORVANE_HOME", longHome + "/b"}});
  // Two too-long homes that differ only in their last component must still get different sockets,
  // so the shortened name is not the same for every home.
  EXPECT_NE(socketPath("fp.sock"), one) << "two homes share a socket";
}

TEST(Container, ASocketFolderIsMadeAndKeptClosedToOthers) {
  ScratchDirectory scratch;
  const fs::path made = scratch.path() / "run/orvane";
  // A falsy result means success; the missing folder and its missing parent run are created, the
  // folder with mode 0700.
  EXPECT_FALSE(prepareSocketFolder(made));
  EXPECT_EQ(modeOf(made), 0700u);

  const fs::path open = scratch.path() / "open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  // An existing folder open to everyone (fs::perms::all, 0777) is accepted but tightened to 0700.
  EXPECT_FALSE(prepareSocketFolder(open));
  EXPECT_EQ(modeOf(open), 0700u);

  const fs::path link = scratch.path() / "link";
  fs::create_directory_symlink(made, link);
  // A symlink is refused with permission_denied even though it points at a proper folder.
  EXPECT_EQ(prepareSocketFolder(link), std::errc::permission_denied);
  std::ofstream(scratch.path() / "file") << "not a folder";
  // A regular file in the folder's place gives an error.
  EXPECT_TRUE(prepareSocketFolder(scratch.path() / "file"));
}

}  // namespace
}  // namespace orvane::container
