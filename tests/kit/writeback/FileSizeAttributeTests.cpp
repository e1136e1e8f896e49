/*
 * Checks that fileSizeAttribute returns a regular file's size and 0 for a directory, and throws
 * std::filesystem::filesystem_error when the attributes can't be read, as for a missing path.
 */
#include "kit/writeback/FileSizeAttribute.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "../sync/DatabaseFixture.h"

namespace orvane {
namespace {

TEST(FileSizeAttribute, AFileWithoutASizeGivesZeroAndUnreadableAttributesThrow) {
  test::TemporaryDirectory scratch;
  // The temporary stream closes at the end of the statement, so the file holds three bytes before
  // it is read.
  std::ofstream(scratch.path() / "three") << "abc";
  const struct {
    const char* name;
    std::filesystem::path file;
    std::optional<std::int64_t> size;  // none: the attribute read fails
  } cases[] = {
      {"regular file", scratch.path() / "three", 3},
      {"directory", scratch.path(), 0},
      {"missing", scratch.path() / "missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.size) {
      EXPECT_EQ(fileSizeAttribute(c.file), *c.size);
    } else {
      EXPECT_THROW(fileSizeAttribute(c.file), std::filesystem::filesystem_error);
    }
  }
}

}  // namespace
}  // namespace orvane
