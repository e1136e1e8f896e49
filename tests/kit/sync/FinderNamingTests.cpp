/*
 * Checks FinderNaming's mapping between service names and the names shown in the file system.
 * sanitize swaps "/" for U+2215 and desanitize maps it back. remoteName strips a typed extension
 * only when it matches the file's known one. disambiguate numbers siblings whose shown names
 * collide, leaving the oldest with the plain name. Cases are table-driven and labelled with
 * SCOPED_TRACE.
 */
#include "kit/sync/FinderNaming.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using FinderNaming::ShownName;

// U+2215 DIVISION SLASH replaces "/" in shown names; U+2236 RATIO is an ordinary character that
// passes through as typed.
const std::string kSlash = "\u2215";
const std::string kRatio = "\u2236";

// Only "/" cannot be in a Linux name; ":" (and a typed U+2236) is an ordinary character both ways.
TEST(FinderNaming, SanitizeAndDesanitize) {
  struct Case {
    std::string service, shown;
  } cases[] = {
      {"Q1/Q2: plan", "Q1" + kSlash + "Q2: plan"},
      {"10:30 notes.txt", "10:30 notes.txt"},
      {"a" + kRatio + "b", "a" + kRatio + "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    EXPECT_EQ(FinderNaming::sanitize(c.service), c.shown);
    EXPECT_EQ(FinderNaming::desanitize(c.shown), c.service);
  }
  // sanitize leaves a U+2215 already in a name as it is.
  EXPECT_EQ(FinderNaming::sanitize("keep" + kSlash), "keep" + kSlash);
}

// Canvas and link types strip their own suffix (".ocanvas", ".olink") regardless of the stored
// extension. Otherwise only the stored extension is stripped, compared ignoring case, including
// for "İ". A name that is only the extension keeps it. A trailing combining accent means the last
// character no longer matches.
TEST(FinderNaming, RemoteNameStripsTheKnownExtension) {
  struct Case {
    std::string typed;
    std::optional<std::string> fileType, extension;
    std::string remote;
  } cases[] = {
      {"Notes.OCANVAS", "canvas", std::nullopt, "Notes"},
      {"Site.olink", "link", "url", "Site"},
      {"Photo.JPG", std::nullopt, "jpg", "Photo"},
      {"Photo.png", std::nullopt, "jpg", "Photo.png"},
      {".jpg", std::nullopt, "jpg", ".jpg"},
      {"Plan.pdf", "canvas", "pdf", "Plan.pdf"},
      {"Plan.pdf.ocanvas", "canvas", "pdf", "Plan.pdf"},
      {"a" + kRatio + "b.txt", std::nullopt, std::nullopt, "a" + kRatio + "b.txt"},
      {"a:b", std::nullopt, std::nullopt, "a:b"},
      {"a" + kSlash + "b", std::nullopt, std::nullopt, "a/b"},
      {"\xC4\xB0.\xC4\xB0MG", std::nullopt, "\xC4\xB0mg", "\xC4\xB0"},   // "İ.İMG" with stored "İmg"
      {"photo.JPG\xCC\x81", std::nullopt, "jpg", "photo.JPG\xCC\x81"},  // the last character is "Ǵ", not "G"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(FinderNaming::remoteName(c.typed, c.fileType, c.extension), c.remote);
  }
}

// Only id, finderName and createdAt matter for disambiguation here; other fields keep their
// defaults.
SyncItem sibling(std::string id, std::string finderName, std::string createdAt) {
  SyncItem s;
  s.id = std::move(id);
  s.finderName = std::move(finderName);
  s.createdAt = std::move(createdAt);
  return s;
}

// Order is by createdAt, then id, and results keep input order. The number goes before the last
// extension, a leading-dot or trailing-dot name counts as having none, and names meet after
// sanitizing and canonical normalization but not case folding. In the "generated name" case,
// sibling 2 would get "a (2).txt", but sibling 3 holds it, so it takes "a (3).txt".
TEST(FinderNaming, DisambiguationNumbersTheYoungerSiblings) {
  struct Case {
    std::string what;
    std::vector<SyncItem> siblings;
    std::vector<std::string> shown;  // in input order
  } cases[] = {
      {"empty", {}, {}},
      {"single", {sibling("a", "x/y", "t1")}, {"x" + kSlash + "y"}},
      {"by creation, input order kept",
       {sibling("c", "a.txt", "t3"), sibling("a", "a.txt", "t1"), sibling("b", "a.txt", "t2")},
       {"a (3).txt", "a.txt", "a (2).txt"}},
      {"equal times by id", {sibling("b", "Notes", "t"), sibling("a", "Notes", "t")}, {"Notes (2)", "Notes"}},
      {"last extension only",
       {sibling("1", "archive.tar.gz", "t1"), sibling("2", "archive.tar.gz", "t2")},
       {"archive.tar.gz", "archive.tar (2).gz"}},
      {"leading dot", {sibling("1", ".env", "t1"), sibling("2", ".env", "t2")}, {".env", ".env (2)"}},
      {"trailing dot", {sibling("1", "memo.", "t1"), sibling("2", "memo.", "t2")}, {"memo.", "memo. (2)"}},
      {"case matters", {sibling("1", "Report", "t1"), sibling("2", "report", "t2")}, {"Report", "report"}},
      {"sanitized forms meet",
       {sibling("1", "a/b", "t1"), sibling("2", "a" + kSlash + "b", "t2")},
       {"a" + kSlash + "b", "a" + kSlash + "b (2)"}},
      {"canonical equivalence",
       {sibling("1", "caf\xC3\xA9", "t2"), sibling("2", "cafe\xCC\x81", "t1")},
       {"caf\xC3\xA9 (2)", "cafe\xCC\x81"}},
      {"dotted capital I stays apart from i",
       {sibling("1", "\xC4\xB0.txt", "t1"), sibling("2", "i\xCC\x87.txt", "t2")},
       {"\xC4\xB0.txt", "i\xCC\x87.txt"}},
      {"a generated name never takes another sibling's",
       {sibling("1", "a.txt", "t1"), sibling("2", "a.txt", "t2"), sibling("3", "a (2).txt", "t0")},
       {"a.txt", "a (3).txt", "a (2).txt"}},
      {"counting on past several taken names",
       {sibling("1", "n", "t1"), sibling("2", "n", "t2"), sibling("3", "n", "t3"), sibling("4", "n (2)", "t0"),
        sibling("5", "n (3)", "t0")},
       {"n", "n (4)", "n (5)", "n (2)", "n (3)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = FinderNaming::disambiguate(c.siblings);
    ASSERT_EQ(result.size(), c.shown.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
      EXPECT_EQ(result[i].id, c.siblings[i].id);
      EXPECT_EQ(result[i].finderName, c.shown[i]);
    }
  }
}

// A late twin of the user's folder (made by a lost creation carried out late) yields the name,
// whether it is older or younger; no one else's order changes.
TEST(FinderNaming, ALateTwinYieldsTheNameToTheUsersFolder) {
  const std::vector<SyncItem> siblings{sibling("twin", "W", "t1"), sibling("users", "W", "t2"),
                                       sibling("older", "V", "t0"), sibling("younger", "V", "t3")};
  // "twin" is listed as yielding: although older (t1) than "users" (t2), it takes "W (2)", and the
  // V pair is numbered as usual.
  const auto result = FinderNaming::disambiguate(siblings, {"twin"});
  std::vector<std::string> shown;
  for (const auto& name : result) shown.push_back(name.finderName);
  EXPECT_EQ(shown, (std::vector<std::string>{"W (2)", "W", "V", "V (2)"}));
}

}  // namespace
}  // namespace orvane
