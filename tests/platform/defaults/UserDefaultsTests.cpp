/*
 * Tests UserDefaults, which keeps a suite's keys in one JSON object file. Typed reads return a
 * Read whose status is absent, wrongType or value, and object() gives the raw JSON for any key
 * that is present and not null. Writes merge into the existing object, store bytes as base64 text,
 * treat null as removal, keep the file at mode 0600 beside a lock file, and throw DefaultsError
 * with a kind when a value or location is unusable. Missing or corrupt files read as empty, and
 * the next write replaces them.
 */
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/platform/container/ScratchHome.h"
#include "tests/platform/defaults/PrintRead.h"

namespace orvane::defaults {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Reads in binary, so comparisons see the file's exact bytes.
std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates the parent folders first so bytes can be planted before UserDefaults has made any
// directory.
void writeRaw(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class UserDefaultsTest : public ::testing::Test {
 protected:
  orvane::testing::ScratchDirectory scratch;
  // Each test gets a suite in a group folder that does not exist yet, under a fresh scratch
  // directory.
  UserDefaults defaults = UserDefaults::suite(scratch.path() / "group");
};

TEST_F(UserDefaultsTest, TypedReadsTellAbsentFromWrongTypeFromValue) {
  writeRaw(defaults.file(), R"({
    "text": "AAEC/w==", "word": "hello", "int": 5, "wholeFloat": 4.0, "fraction": 4.5,
    "huge": 18446744073709551615, "flag": false, "list": ["a", "b"], "emptyList": [],
    "mixed": ["a", 1], "withNull": ["a", null], "object": {"k": "v"}, "null": null
  })");
  constexpr auto A = ReadStatus::absent;
  constexpr auto W = ReadStatus::wrongType;
  constexpr auto V = ReadStatus::value;
  struct Case {
    const char* key;
    ReadStatus string, stringList, data, boolean, int64;
  };
  // Columns are string, stringList, data, boolean, int64. A JSON null reads as absent, like a
  // missing key; int64 takes 4.0 but not 4.5 or a number above the int64 range; a list must hold
  // only strings; text that is valid base64 reads as both string and data.
  const Case cases[] = {
      {"missing", A, A, A, A, A},    {"null", A, A, A, A, A},       {"text", V, W, V, W, W},
      {"word", V, W, W, W, W},       {"int", W, W, W, W, V},        {"wholeFloat", W, W, W, W, V},
      {"fraction", W, W, W, W, W},   {"huge", W, W, W, W, W},       {"flag", W, W, W, V, W},
      {"list", W, V, W, W, W},       {"emptyList", W, V, W, W, W},  {"mixed", W, W, W, W, W},
      {"withNull", W, W, W, W, W},   {"object", W, W, W, W, W},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(defaults.string(c.key).status, c.string);
    EXPECT_EQ(defaults.stringList(c.key).status, c.stringList);
    EXPECT_EQ(defaults.data(c.key).status, c.data);
    EXPECT_EQ(defaults.boolean(c.key).status, c.boolean);
    EXPECT_EQ(defaults.int64(c.key).status, c.int64);
    // object() gives a value exactly when string() is not absent, that is, for every present key
    // except null.
    EXPECT_EQ(defaults.object(c.key).has_value(), c.string != A);
  }
  // The base64 text AAEC/w== reads back as these four bytes.
  EXPECT_EQ(defaults.data("text"), Read<Bytes>::of({0x00, 0x01, 0x02, 0xFF}));
  EXPECT_EQ(defaults.string("word"), Read<std::string>::of("hello"));
  EXPECT_EQ(defaults.int64("wholeFloat"), Read<std::int64_t>::of(4));
  EXPECT_EQ(defaults.boolean("flag"), Read<bool>::of(false));
  EXPECT_EQ(defaults.stringList("list"), Read<Strings>::of({"a", "b"}));
  EXPECT_EQ(defaults.object("object"), json::parse(R"({"k": "v"})"));
}

TEST_F(UserDefaultsTest, WritesReadBackAndLeaveOtherKeysAlone) {
  defaults.set("word", "hello");
  defaults.set("list", Strings{"a", "b"});
  defaults.set("flag", true);
  defaults.set("int", std::int64_t{-9'000'000'000'000'000'000});
  defaults.set("object", json::parse(R"({"nested": [1, "two"]})"));
  // Covers the empty byte string and bytes whose base64 needs padding or the last two alphabet
  // characters, each read straight back.
  for (const Bytes& bytes : {Bytes{}, Bytes{0}, Bytes{0xFB, 0xFF}, Bytes{1, 2, 3}, Bytes{0xFF, 0, 0x3E, 0x3F}}) {
    defaults.setData("data", bytes);
    EXPECT_EQ(defaults.data("data"), Read<Bytes>::of(bytes));
  }

  // A second value on the same file sees everything: nothing is cached.
  const UserDefaults other(defaults.file());
  EXPECT_EQ(other.string("word"), Read<std::string>::of("hello"));
  EXPECT_EQ(other.stringList("list"), Read<Strings>::of({"a", "b"}));
  EXPECT_EQ(other.boolean("flag"), Read<bool>::of(true));
  EXPECT_EQ(other.int64("int"), Read<std::int64_t>::of(-9'000'000'000'000'000'000));
  EXPECT_EQ(other.object("object"), json::parse(R"({"nested": [1, "two"]})"));

  // Removing a key that was never set is allowed and changes nothing.
  other.remove("word");
  other.remove("never-set");
  other.set("flag", nullptr);  // null is no value: it removes
  EXPECT_EQ(defaults.string("word").status, ReadStatus::absent);
  EXPECT_EQ(defaults.boolean("flag").status, ReadStatus::absent);
  // Of the six keys set, word and flag are gone, leaving list, int, object and data: 4.
  EXPECT_EQ(json::parse(contentsOf(defaults.file())).size(), 4u);
  EXPECT_EQ(defaults.int64("int"), Read<std::int64_t>::of(-9'000'000'000'000'000'000));
}

TEST_F(UserDefaultsTest, DataThatIsNotCanonicalBase64IsWrongType) {
  // Each is rejected: missing padding, padding inside or in excess, data after padding, nonzero
  // leftover bits (in AB== the 4 bits left after one byte are 0001), a space, or the URL alphabet.
  for (const char* text : {"AAE", "AA=A", "A===", "AAE=AAAA", "AB==", "AAF=", "AA E", "AA-_"}) {
    SCOPED_TRACE(text);
    defaults.set("data", text);
    EXPECT_EQ(defaults.data("data"), Read<Bytes>::wrongType());
  }
}

TEST_F(UserDefaultsTest, MissingOrCorruptFileReadsAsEmptyAndTheNextWriteReplacesIt) {
  EXPECT_EQ(defaults.object("k"), std::nullopt);  // not even the directory exists
  EXPECT_FALSE(fs::exists(defaults.file().parent_path()));  // and reading made none

  // Empty, not JSON, a top-level array, string or null, a cut-off object, and a string holding a
  // byte that is not UTF-8.
  const std::string corrupt[] = {"", "not json", "[1, 2]", "\"text\"", "null", R"({"k": )", "{\"k\": \"\xFF\"}"};
  for (const auto& bytes : corrupt) {
    SCOPED_TRACE(bytes);
    writeRaw(defaults.file(), bytes);
    EXPECT_EQ(defaults.object("k"), std::nullopt);
    // The write starts from an empty object, so nothing of the corrupt bytes survives.
    defaults.set("k", "v");
    EXPECT_EQ(json::parse(contentsOf(defaults.file())), json::parse(R"({"k": "v"})"));
  }

  fs::remove(defaults.file());
  // A directory where the file should be also reads as nothing rather than an error.
  fs::create_directory(defaults.file());  // a directory in the file's place
  EXPECT_EQ(defaults.object("k"), std::nullopt);
}

TEST_F(UserDefaultsTest, WrittenFileIsPrivateAndNoTemporaryFileStays) {
  defaults.set("a", 1);
  defaults.set("b", 2);
  struct stat st{};
  ASSERT_EQ(::stat(defaults.file().c_str(), &st), 0);
  // Owner read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Strings names;
  for (const auto& entry : fs::directory_iterator(defaults.file().parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // Only the lock file stays beside the data; any temporary file left from the replacement would
  // lengthen this list.
  EXPECT_EQ(names, (Strings{"defaults.json", "defaults.json.lock"}));
}

TEST_F(UserDefaultsTest, WriteThatCannotBeMadeThrowsAndLeavesTheFileAsItWas) {
  defaults.set("k", "v");
  const std::string before = contentsOf(defaults.file());
  try {
    // A lone 0xC3 lead byte with no continuation byte makes the text invalid UTF-8, so the write
    // is refused and the file keeps its bytes.
    defaults.set("k", std::string("not UTF-8 \xC3"));
    ADD_FAILURE() << "wrote text that is not UTF-8";
  } catch (const DefaultsError& e) {
    EXPECT_EQ(e.kind, DefaultsError::Kind::invalidValue);
  }
  EXPECT_EQ(contentsOf(defaults.file()), before);

  writeRaw(scratch.path() / "blocked", "a file where a directory belongs");
  // The suite's parent path is a regular file, so its folder can never be created.
  const UserDefaults blocked = UserDefaults::suite(scratch.path() / "blocked" / "group");
  // Both set and remove, even of a key never written, fail with writeFailed and a nonzero errno.
  for (const auto& write : {std::function<void()>([&] { blocked.set("k", 1); }),
                            std::function<void()>([&] { blocked.remove("k"); })}) {
    try {
      write();
      ADD_FAILURE() << "wrote through a file";
    } catch (const DefaultsError& e) {
      EXPECT_EQ(e.kind, DefaultsError::Kind::writeFailed);
      EXPECT_NE(e.errorNumber, 0);
    }
  }
  // Reads still just give nothing.
  EXPECT_EQ(blocked.object("k"), std::nullopt);
}

TEST(UserDefaultsLocation, StandardSuiteLivesUnderTheConfigDirectoryOrNowhere) {
  {
    orvane::testing::ScratchHome home;
    const UserDefaults standard = UserDefaults::standard();
    // With ORVANE_HOME set, the standard suite is config/orvane/defaults.json under it.
    EXPECT_EQ(standard.file(), home.path() / "config/orvane/defaults.json");
    standard.set("k", "v");
    // A fresh standard() value finds the same file and sees the write.
    EXPECT_EQ(UserDefaults::standard().string("k"), Read<std::string>::of("v"));
  }
  orvane::testing::ScopedEnvironment noHome(
      {{"ORVANE_HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}});
  const UserDefaults nowhere = UserDefaults::standard();
  // No config directory gives an empty path: reads are absent and writes throw noLocation.
  EXPECT_TRUE(nowhere.file().empty());
  EXPECT_EQ(nowhere.string("k").status, ReadStatus::absent);
  try {
    nowhere.set("k", "v");
    ADD_FAILURE() << "wrote without a location";
  } catch (const DefaultsError& e) {
    EXPECT_EQ(e.kind, DefaultsError::Kind::noLocation);
  }
}

}  // namespace
}  // namespace orvane::defaults
