#include <gtest/gtest.h>

#include <fstream>

#include "platform/fileprovider/ContentType.h"
#include "platform/fileprovider/MimeDatabase.h"
#include "tests/platform/container/ScratchHome.h"

namespace orvane::fileprovider {
namespace {

std::optional<std::string> typeOf(std::optional<ContentType> type) {
  if (!type) return std::nullopt;
  return type->identifier();
}

// The system's database, as installed by shared-mime-info.
TEST(ContentType, FromFilenameExtension) {
  struct Case {
    const char* extension;
    std::optional<std::string> expected;  // none: the caller falls back to data
  } cases[] = {
      {"png", "image/png"},
      {"PNG", "image/png"},  // extensions match without regard to case
      {"pdf", "application/pdf"},
      {"txt", "text/plain"},
      {"no-such-extension-here", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    auto type = ContentType::fromFilenameExtension(c.extension);
    EXPECT_EQ(typeOf(type), c.expected);
    if (type) {
      EXPECT_TRUE(type->conforms(ContentType::data()));
      EXPECT_FALSE(type->conforms(ContentType::folder()));
    }
  }
}

TEST(ContentType, BaseAndDeclaredTypes) {
  struct Case {
    const char* identifier;
    std::optional<ContentType::Kind> kind;  // none: the system does not know it
  } cases[] = {
      {"app.orvane.canvas", ContentType::Kind::data},
      {"app.orvane.link", ContentType::Kind::data},
      {"app.orvane.other", std::nullopt},
      {"inode/directory", ContentType::Kind::folder},
      {"inode/symlink", ContentType::Kind::symbolicLink},
      {"image/png", ContentType::Kind::data},
      {"inode/blockdevice", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    auto type = ContentType::withIdentifier(c.identifier);
    ASSERT_EQ(type.has_value(), c.kind.has_value());
    if (type) {
      EXPECT_EQ(type->kind(), *c.kind);
    }
  }
  // Types compare by identifier; conformance is not equality.
  EXPECT_EQ(ContentType::withIdentifier("inode/directory"), ContentType::folder());
  EXPECT_NE(ContentType::withIdentifier("app.orvane.canvas"), ContentType::data());
  EXPECT_TRUE(ContentType::withIdentifier("app.orvane.canvas")->conforms(ContentType::data()));
  for (const auto& other : {ContentType::folder(), ContentType::symbolicLink(), ContentType::aliasFile()}) {
    SCOPED_TRACE(other.identifier());
    EXPECT_NE(other, ContentType::data());
    EXPECT_FALSE(other.conforms(ContentType::data()));
  }
  EXPECT_NE(ContentType::symbolicLink(), ContentType::aliasFile());
}

// A database of several folders: weights, case-sensitive patterns, globs that are not plain
// extensions, and types that are not file data.
TEST(ContentType, MimeDatabaseRules) {
  testing::ScratchDirectory scratch;
  auto write = [&](const char* folder, const char* text) {
    std::filesystem::create_directories(scratch.path() / folder);
    std::ofstream(scratch.path() / folder / "globs2") << text;
  };
  write("first", "# comment\n"
                 "50:text/x-csrc:*.c\n"
                 "60:text/x-c++src:*.C:cs\n"
                 "40:text/x-low:*.dup\n"
                 "70:application/x-heavy:*.dup\n"
                 "50:text/x-tie-first:*.tie\n"
                 "50:text/x-header:*.[ch]\n"
                 "50:inode/x-special:*.dev\n");
  write("second", "50:text/x-tie-second:*.tie\n"
                  "80:application/x-later-heavier:*.dup\n");
  auto db = MimeDatabase::load({scratch.path() / "first", scratch.path() / "second", scratch.path() / "missing"});

  struct Case {
    const char* extension;
    std::optional<std::string> expected;
  } cases[] = {
      {"c", "text/x-csrc"},
      {"C", "text/x-c++src"},  // the case-sensitive pattern wins on its exact case
      {"dup", "application/x-later-heavier"},
      {"tie", "text/x-tie-first"},  // equal weight: the earlier folder
      {"h", std::nullopt},          // only a bracket glob names it
      {"dev", std::nullopt},        // not file data
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(typeOf(ContentType::fromFilenameExtension(c.extension, *db)), c.expected);
  }
  EXPECT_TRUE(ContentType::withIdentifier("text/x-header", *db));
  EXPECT_FALSE(ContentType::withIdentifier("image/png", *db));
}

}  // namespace
}  // namespace orvane::fileprovider
