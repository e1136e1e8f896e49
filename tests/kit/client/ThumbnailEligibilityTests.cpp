/*
 * Checks that thumbnail eligibility is judged by file extension alone. Listed image, raw, video,
 * audio and PDF extensions pass in upper or lower case. Absent, empty, unlisted, dotted or
 * space-padded extensions do not.
 */
#include "kit/client/ThumbnailEligibility.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(ThumbnailEligibility, JudgesByExtension) {
  struct Case {
    std::optional<std::string_view> extension;
    bool eligible;
  } cases[] = {
      {std::nullopt, false}, {"", false},     {"CR2", true},   {"NEF", true},   {"3fr", true},
      {"jpg", true},         {"PNG", true},   {"heic", true},  {"mov", true},   {"mp4", true},
      {"mp3", true},         {"pdf", true},   {"txt", false},  {"docx", false}, {"zip", false},
      {"qqqz", false},       {"jpg ", false}, {".jpg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.extension.value_or("(absent)")));
    EXPECT_EQ(ThumbnailEligibility::isThumbnailable(c.extension), c.eligible);
  }
}

}  // namespace
}  // namespace orvane
