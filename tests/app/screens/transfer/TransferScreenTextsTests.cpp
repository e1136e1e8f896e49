/*
 * Checks the Transfer screens' text helpers one table of cases at a time: chip labels for file
 * names, decimal byte sizes, the expiry label and its cycle, plan hints, the password cut, the
 * uploading title, counter and per-item marks, the error screen's message and the link note. Each
 * helper is a plain function of its arguments, so every case calls it directly and compares the
 * exact string or value it returns. The draft and item constructors are filled out only as far as
 * a case needs.
 */
#include "app/screens/transfer/TransferScreenTexts.h"

#include <gtest/gtest.h>

namespace orvane::app::transfer_screens {
namespace {

// The chip is the text after the last dot, else the first three characters. ".bashrc" gives ".ba",
// so a leading dot does not start an extension, and "name." has an empty extension, so it falls
// back to "nam". The last case expects more than three bytes back, so the count is not in bytes.
TEST(TransferScreenTexts, ChipsTakeTheExtensionElseThreeCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.pdf", "pdf"}, {"a.tar.gz", "gz"}, {"README", "REA"},  {"ab", "ab"},
      {".bashrc", ".ba"},    {"name.", "nam"},   {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB" "ab.", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB" "ab"},
  };
  for (const auto& [name, chip] : cases) EXPECT_EQ(chipText(name), chip) << name;
}

// Units step by 1,000, not 1,024. 1'500 rounds half up to "2 KB" while 999'499 stays "999 KB". MB
// shows one decimal (12'345'678 gives "12.3 MB") and GB shows two (2'345'000'000 gives "2.35 GB").
// Zero gets its own word rather than "0 bytes".
TEST(TransferScreenTexts, SizesAreDecimal) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "Zero KB"},        {1, "1 byte"},         {19, "19 bytes"},        {999, "999 bytes"},
      {1'000, "1 KB"},       {999'499, "999 KB"},   {1'500, "2 KB"},
      {1'000'000, "1.0 MB"}, {12'345'678, "12.3 MB"}, {1'000'000'000, "1.00 GB"}, {2'345'000'000, "2.35 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(byteCountText(bytes), text) << bytes;
  // The summary joins the item count and the byte text with a middle dot, and zero bytes reads
  // "Zero KB" there too.
  EXPECT_EQ(summaryText(1, 0), "1 items \u00B7 Zero KB");
}

// A draft with no expiry shows 7 days and moves on to 15. The cycle runs 7, 15, 30, 90 and back to
// 7, and any value off the cycle (1 or 45) moves on to 15.
TEST(TransferScreenTexts, ExpiryShowsAndCycles) {
  struct Case {
    std::optional<std::int64_t> days;
    const char* shown;
    std::int64_t next;
  };
  for (const auto& c : {Case{std::nullopt, "7 days", 15}, Case{1, "1 day", 15}, Case{7, "7 days", 15},
                        Case{15, "15 days", 30}, Case{30, "30 days", 90}, Case{45, "45 days", 15},
                        Case{90, "90 days", 7}}) {
    EXPECT_EQ(expiryText(c.days), c.shown);
    EXPECT_EQ(nextExpiry(c.days), c.next) << c.shown;
  }
}

// The first plan field governs the password hint and the second the expiry hint. With no plan
// known there are no hints, even with a model hint.
TEST(TransferScreenTexts, HintsFollowThePlanThenTheModelsHint) {
  const std::optional<std::string> modelHint = "Custom expiration needs a plan upgrade.";
  using Hints = std::vector<std::string>;
  EXPECT_EQ(hints(std::nullopt, modelHint), Hints{});
  // The model's hint here has the same text as the expiry hint, and it appears only once.
  EXPECT_EQ(hints(PlanDTO{false, false}, modelHint),
            (Hints{"Password protection needs a plan upgrade.", "Custom expiration needs a plan upgrade."}));
  EXPECT_EQ(hints(PlanDTO{true, false}, std::nullopt), Hints{"Custom expiration needs a plan upgrade."});
  EXPECT_EQ(hints(PlanDTO{true, true}, modelHint), Hints{*modelHint});
  EXPECT_EQ(hints(PlanDTO{true, true}, std::nullopt), Hints{});
}

// The limit is 30 characters, and a cut never splits a character in the middle.
TEST(TransferScreenTexts, PasswordsKeepThirtyCharacters) {
  const std::string thirty(30, 'x');
  EXPECT_EQ(cutPassword(thirty + "y"), thirty);
  // A family emoji (seven code points) at the limit counts once and stays whole.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  EXPECT_EQ(cutPassword(std::string(29, 'x') + family + "z"), std::string(29, 'x') + family);
  // An empty password stays empty rather than becoming absent.
  EXPECT_EQ(cutPassword(""), "");
}

TEST(TransferScreenTexts, UploadingTitleCounterAndMarks) {
  // Only a count of exactly 1 takes the singular, so 0 reads "items".
  EXPECT_EQ(uploadingTitle(1), "Sending 1 item\u2026");
  EXPECT_EQ(uploadingTitle(0), "Sending 0 items\u2026");
  EXPECT_EQ(uploadingTitle(3), "Sending 3 items\u2026");
  EXPECT_EQ(uploadCounter(2, 5), "2 of 5 uploaded");

  const auto item = [](const char* id, DraftItemKind kind, DraftItemState state) {
    return TransferDraftItem(id, "D", kind, std::nullopt, std::nullopt, std::nullopt, id, 1.0, state, std::nullopt,
                             std::nullopt);
  };
  const std::optional<std::string> current = "a";
  // An item is current only while it is pending and its id is the current one. An uploaded item
  // shows as uploaded even when it is current, and with no current id every pending local item
  // waits.
  EXPECT_EQ(itemMark(item("a", DraftItemKind::local, DraftItemState::pending), current), ItemMark::current);
  EXPECT_EQ(itemMark(item("a", DraftItemKind::local, DraftItemState::uploaded), current), ItemMark::uploaded);
  EXPECT_EQ(itemMark(item("b", DraftItemKind::local, DraftItemState::pending), current), ItemMark::waiting);
  EXPECT_EQ(itemMark(item("a", DraftItemKind::local, DraftItemState::pending), std::nullopt), ItemMark::waiting);
  // Server items are never uploaded, and count as sent.
  EXPECT_EQ(itemMark(item("s", DraftItemKind::orvaneFile, DraftItemState::pending), std::nullopt), ItemMark::uploaded);
}

TEST(TransferScreenTexts, TheErrorScreenFallsBackToTheStoredCode) {
  const auto draft = [](DraftState state, std::optional<std::string> code) {
    return TransferDraft("D", "q1", "panel", state, std::nullopt, std::nullopt, code, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, "", "");
  };
  // A message the model gives wins. Otherwise the draft's state picks the text, and for a
  // post-complete failure so does its stored code. No code and "unknown" give the same
  // dropped-connection text, while "zip_failed" gives its own.
  EXPECT_EQ(errorScreenMessage("Shown.", draft(DraftState::failed, "unknown")), "Shown.");
  EXPECT_EQ(errorScreenMessage(std::nullopt, draft(DraftState::failed, "unknown")),
            "Nothing was shared and no link was created.");
  EXPECT_EQ(errorScreenMessage(std::nullopt, draft(DraftState::failedPostComplete, std::nullopt)),
            "The connection dropped before your link was ready.");
  EXPECT_EQ(errorScreenMessage(std::nullopt, draft(DraftState::failedPostComplete, "unknown")),
            "The connection dropped before your link was ready.");
  EXPECT_EQ(errorScreenMessage(std::nullopt, draft(DraftState::failedPostComplete, "zip_failed")),
            "We couldn't finish preparing your link. Nothing was shared.");
  // While a retry waits for its id the draft is no longer failed.
  EXPECT_EQ(errorScreenMessage(std::nullopt, std::nullopt), "Nothing was shared and no link was created.");
}

TEST(TransferScreenTexts, TheLinkNoteNamesTheHost) {
  // The host ends the sentence, followed by a period.
  EXPECT_EQ(linkNote("orvane.example"),
            "Anyone with the link can download these files until it expires. Manage or revoke this transfer anytime "
            "at orvane.example.");
}

}  // namespace
}  // namespace orvane::app::transfer_screens
