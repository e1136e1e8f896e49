// The model against the loopback service: a dropped tree goes up with its options and the user
// gets the link.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/app/transfer/TransferModelFixture.h"
#include "tests/kit/transfer/TransferFixture.h"

namespace orvane::test {
namespace {

// Joins the loopback service fixture with the model environment, whose database, clock, clipboard
// and notifier the model is wired to.
struct EndToEnd : ::testing::Test, TransferFixture, TransferEnv {
  std::filesystem::path write(const std::filesystem::path& relative, const std::string& content) {
    // Every file goes under drop in the test's temporary directory. Parents are created, so nested
    // relative paths work.
    const auto path = directory.path() / "drop" / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::unique_ptr<app::TransferModel> makeLiveModel() {
    web = TransferFixture::service.webBaseURL();
    // The aliasing constructor with an empty owner points at transfers without owning it, so the
    // fixture must outlive the model.
    auto transferService = std::shared_ptr<const TransferServicing>(std::shared_ptr<void>(), &transfers);
    // The last lambda answers every path lookup with no identifiers, so each dropped path is
    // treated as local.
    return std::make_unique<app::TransferModel>(
        [transferService] { return transferService; }, [this] { return database; }, [this] { return synced; },
        [this] { return web; }, [] { return false; },
        [this]() -> std::shared_ptr<app::TransferNotifying> { return notifier; },
        TransferTargetStore(defaults::UserDefaults(directory.path() / "group.json")), TransferEnv::clock,
        [this](const std::string& text) { clipboard.push_back(text); },
        [](const std::filesystem::path&, auto completion) { completion(std::nullopt, std::nullopt); });
  }
};

TEST_F(EndToEnd, ADroppedTreeIsSentWithItsOptionsAndTheLinkIsHandedOver) {
  write("Photos/a.txt", "aaa");
  write("Photos/trip/b.txt", "bb");
  write("Photos/.hidden", "h");
  std::filesystem::create_directories(directory.path() / "drop" / "Photos" / "empty");
  const auto single = write("c.txt", "c");

  auto model = makeLiveModel();
  model->stage({directory.path() / "drop" / "Photos", single}, app::TransferStageSource::panel);
  await(model->pendingStageResolutionTask());
  // a.txt and trip/b.txt come from the folder, while the hidden file and the empty folder add
  // nothing; c.txt is the third.
  ASSERT_EQ(model->items().size(), 3u);
  EXPECT_EQ(model->draft()->source, "panel");
  // The spin waits for q1's plan to reach the model, so send checks the password and seven-day
  // expiry against it.
  model->updateOptions("s3cret-Pass", 7);
  ASSERT_TRUE(spinUntil([&] { return model->planByQuivel().count("q1") == 1; }));

  await(model->send());
  settle();
  ASSERT_TRUE(model->draft());
  EXPECT_EQ(model->draft()->state, "done") << model->errorMessage().value_or("");
  const auto sent = TransferFixture::service.transfer(*model->draft()->transferId);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->state, testing::FakeTransfer::State::completed);
  std::vector<std::string> paths;
  // Files from the folder carry a relative path; the single file has none and is listed by its
  // name.
  for (const auto& file : sent->files) paths.push_back(file.relativePath.value_or(file.name));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"Photos/a.txt", "Photos/trip/b.txt", "c.txt"}));
  EXPECT_EQ(sent->password, "s3cret-Pass");
  EXPECT_EQ(sent->expiredDays, 7);

  ASSERT_TRUE(model->shareURL());
  // The link is copied once and announced once, with the same text.
  EXPECT_EQ(clipboard, std::vector<std::string>{model->shareURL()->string()});
  ASSERT_EQ(notifier->ready.size(), 1u);
  EXPECT_EQ(notifier->ready[0].first, model->shareURL()->string());
  EXPECT_FALSE(model->unprotectedLinkWarning());
  // The uploaded fraction may reach 1.0 only after send has returned, hence the spin.
  EXPECT_TRUE(spinUntil([&] { return model->uploadedFraction() == 1.0; }));
}

}  // namespace
}  // namespace orvane::test
