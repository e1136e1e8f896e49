#include "platform/fileprovider/host/RecoveryNotices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/container/ScratchHome.h"

namespace orvane::fileprovider::host {
namespace {

// Files kept in quick succession (one millisecond often holds several) are told in the order kept.
TEST(RecoveryNoticesOrder, NoticesListInTheOrderTheyWereWritten) {
  testing::ScratchDirectory scratch;
  HostPlaces places;
  places.fileProviderFolder = scratch.path() / "container/FileProvider";
  places.home = scratch.path();
  const RecoveryNotices notices(places);
  std::vector<std::filesystem::path> kept;
  for (int i = 0; i < 50; ++i) {
    kept.push_back(scratch.path() / "Orvane Recovery" / ("file-" + std::to_string(i)));
    notices.post(kept.back());
  }
  std::vector<std::filesystem::path> listed;
  for (const auto& notice : notices.pending()) listed.push_back(notice.kept);
  EXPECT_EQ(listed, kept);
}

}  // namespace
}  // namespace orvane::fileprovider::host
