/*
 * Tests WriteBackService::uploadNewVersion against a fake service holding file "f1". The mirror
 * row names v1 as both the file's active version and its base, with the digest of "old". The
 * Versions fixture seeds both sides and hashes through ContentHasher, so its digests match those
 * the upload compares. It wraps the upload call with defaults, so each test passes only what it
 * changes. Resume rows of kind "new_version" are keyed by the file id and hold the version id, the
 * key and the content digest; they let a lost or refused attempt continue without uploading the
 * bytes again.
 */
#include "kit/writeback/WriteBackService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "kit/writeback/ContentHasher.h"
#include "platform/http/URLSession.h"
#include "platform/log/Log.h"
#include "WriteBackFixture.h"

namespace orvane {
namespace {

using OutcomeKind = VersionUploadOutcome::Kind;

// A file "f1" (Report.pdf) whose mirror row last downloaded version v1 with the content "old".
struct Versions : test::WriteBackFixture {
  Versions() {
    // The service's record matches the mirror row: active version v1, three bytes.
    service.addFile("q1", "w1", std::nullopt, "f1", "Report", {.extension = "pdf", .size = 3, .activeVersionId = "v1"});
    db->upsert({stored()});
  }

  SyncItem stored() const {
    SyncItem f;
    f.id = "f1";
    f.domainId = "q1";
    f.parentId = "w1";
    f.entity = "file";
    f.fileType = "regular";
    f.name = "Report";
    f.finderName = "Report.pdf";
    f.extension = "pdf";
    f.activeVersionId = "v1";
    f.remoteUpdatedAt = f.createdAt = "t";
    f.baseVersionId = "v1";
    // The base digest is of "old", so uploading "old" again against base v1 counts as unchanged.
    f.baseContentSha256 = digestOf("old");
    return f;
  }
  std::string digestOf(const std::string& content) const {
    // Each call truncates the same scratch file, so the digest covers exactly this content.
    std::ofstream(dir / "other", std::ios::binary | std::ios::trunc) << content;
    return ContentHasher::sha256(dir / "other");
  }
  VersionUploadOutcome upload(const std::string& content, std::optional<std::string> base = "v1",
                              std::optional<SyncItem> row = std::nullopt,
                              std::int64_t limit = WriteBackService::versionSizeLimit,
                              progress::Progress* progress = nullptr, std::optional<std::string> typedName = {}) {
    // The row defaults to the mirror's current row for f1, read at call time, so earlier steps in
    // a test show up. A typed name left empty means the stored name and extension are used.
    return writeBack.uploadNewVersion(row.value_or(*db->item("f1")), file(content), typedName, base, "q1", progress,
                                      limit);
  }
  std::size_t puts() const {
    const auto all = service.requests();
    // Counts PUT requests, which carry the file's bytes.
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& r) { return r.method == "PUT"; }));
  }
  std::size_t sent(const char* method, const std::string& path) const { return service.requests(method, path).size(); }
  std::string activeBytes(const std::string& versionId) const {
    // Returns an empty string when the service has no such version or it holds no bytes.
    return service.versionContent("f1", versionId).value_or(testing::UploadedObject{}).bytes.value_or("");
  }
  void keepRow(const std::string& versionId, const std::string& key, const std::string& digest) const {
    // For this kind of row, backendId holds the version id and partsJson holds the content digest.
    db->recordOpResume(OpResume{"f1", "q1", "new_version", versionId, key, std::nullopt, digest, "t"});
  }
};

TEST(NewVersion, UnchangedContentIsIdenticalEvenInTheTrashButAStaleRowStillGoes) {
  Versions f;
  log::ScopedCapture capture;
  // A kept row for other content ("older") must be dropped even though nothing is uploaded.
  f.keepRow("v-old", "objects/old", f.digestOf("older"));
  SyncItem trashed = f.stored();
  trashed.trashedAt = "2026-03-01T09:00:00Z";

  const auto outcome = f.upload("old", "v1", trashed);
  // Same bytes as the base digest gives identical, with the trashed row returned as given, no
  // request sent and the stale row removed.
  EXPECT_EQ(outcome, (VersionUploadOutcome{OutcomeKind::identical, trashed, false}));
  EXPECT_TRUE(f.service.requests().empty());
  EXPECT_FALSE(f.db->opResume("f1").has_value());
  EXPECT_EQ(capture.sink().messages(),
            std::vector<std::string>{"orvane writeback: stale version resume for f1, re-minting"});

  // Same bytes, but the mirror's active version is not the base: not identical.
  SyncItem moved = f.stored();
  moved.activeVersionId = "v2";
  // The base is cleared and the active version is v2, so the same bytes are still uploaded.
  EXPECT_EQ(f.upload("old", std::nullopt, moved).kind, OutcomeKind::uploaded);
}

TEST(NewVersion, NewContentBecomesTheActiveVersionAndTheBase) {
  Versions f;
  auto progress = progress::Progress::make(100);
  const auto outcome = f.upload("new contents", "v1", std::nullopt, WriteBackService::versionSizeLimit, progress.get());

  ASSERT_EQ(outcome.kind, OutcomeKind::uploaded);
  const std::string versionId = outcome.item.activeVersionId.value_or("");
  EXPECT_NE(versionId, "v1");
  EXPECT_EQ(outcome.item.baseVersionId, versionId);
  EXPECT_EQ(outcome.item.baseContentSha256, f.digestOf("new contents"));
  // The new bytes' size shows at once, before the change feed brings the row again.
  EXPECT_EQ(outcome.item.size, 12.0);
  EXPECT_EQ(f.db->item("f1"), outcome.item);
  EXPECT_EQ(f.activeBytes(versionId), "new contents");
  EXPECT_TRUE(f.db->wasRecentlyWrittenBackLocally("f1", "q1", "2000-01-01T00:00:00Z"));
  EXPECT_EQ(progress->completedUnitCount(), 90);
  // Named from the stored name and extension; the row stays for the caller to clear.
  EXPECT_NE(f.service.requests("POST", "files/f1/versions").at(0).body.find(R"("name":"Report.pdf")"),
            std::string::npos);
  EXPECT_EQ(f.db->opResume("f1")->partsJson, f.digestOf("new contents"));
  EXPECT_EQ(f.db->opResume("f1")->backendId, versionId);
}

TEST(NewVersion, ANameAndSizeAreCheckedBeforeAnythingIsSent) {
  Versions f;
  // An empty typed name is refused before any request.
  EXPECT_THROW(f.upload("x", "v1", std::nullopt, WriteBackService::versionSizeLimit, nullptr, ""), WriteBackError);
  try {
    // Ten bytes against a limit of 9 fails with contentTooLarge.
    f.upload("0123456789", "v1", std::nullopt, 9);
    ADD_FAILURE() << "no error";
  } catch (const WriteBackError& e) {
    EXPECT_EQ(e.kind, WriteBackError::Kind::contentTooLarge);
  }
  EXPECT_TRUE(f.service.requests().empty());

  // Exactly the limit passes; a typed name is turned back into the service's form.
  const auto outcome = f.upload("0123456789", "v1", std::nullopt, 10, nullptr, "Q1: plan\u2215a:b");
  EXPECT_EQ(outcome.kind, OutcomeKind::uploaded);
  EXPECT_NE(f.service.requests("POST", "files/f1/versions").at(0).body.find(R"("name":"Q1: plan/a:b")"),
            std::string::npos);
}

TEST(NewVersion, ARaceKeepsTheServicesVersionActiveAndMarksTheConflict) {
  Versions f;
  f.service.setActiveVersion("f1", "v-remote");
  // Base v1 against an active v-remote on both sides is a race.
  f.db->setActiveVersion("f1", "v-remote");  // the ingest brought the other device's version

  const auto outcome = f.upload("mine");
  ASSERT_EQ(outcome.kind, OutcomeKind::conflicted);
  EXPECT_TRUE(outcome.shouldFetchRemote);
  EXPECT_EQ(outcome.item.activeVersionId, "v-remote");
  // After a race neither a base version nor a base digest remains, so the next edit has no base.
  EXPECT_FALSE(outcome.item.baseVersionId || outcome.item.baseContentSha256);
  EXPECT_EQ(f.sent("PATCH", "files/f1/versions/v-remote/activate"), 1u);

  const auto conflict = f.db->unresolvedConflict("f1");
  ASSERT_TRUE(conflict.has_value());
  EXPECT_EQ(conflict->kind, "version_race");
  EXPECT_EQ(conflict->remoteVersionId, "v-remote");
  ASSERT_TRUE(conflict->localVersionId.has_value());
  EXPECT_EQ(f.activeBytes(*conflict->localVersionId), "mine");  // kept in the history
  const auto row = f.db->item("f1");
  EXPECT_EQ(row->conflictId, conflict->id);
  EXPECT_EQ(row->activeVersionId, "v-remote");
  EXPECT_FALSE(row->baseVersionId.has_value());
  // A race is not counted as a local write-back.
  EXPECT_FALSE(f.db->wasRecentlyWrittenBackLocally("f1", "q1", "2000-01-01T00:00:00Z"));

  // A second race keeps the open conflict and points it at the newer remote version.
  f.service.setActiveVersion("f1", "v-remote2");
  f.db->setActiveVersion("f1", "v-remote2");
  // The row from the first race is cleared so the second upload starts fresh.
  f.db->clearOpResume("f1");
  // The base is now v-remote while the service holds v-remote2, so the race repeats.
  EXPECT_EQ(f.upload("mine again", "v-remote").kind, OutcomeKind::conflicted);
  const auto again = f.db->unresolvedConflict("f1");
  EXPECT_EQ(again->id, conflict->id);
  EXPECT_EQ(again->createdAt, conflict->createdAt);
  EXPECT_EQ(again->remoteVersionId, "v-remote2");
}

// Another device's version, of another size than the one the mirror knows: the race shows that
// version at its own size, so no reader or appender here goes by the old one.
TEST(NewVersion, ARaceShowsTheServicesVersionAtItsOwnSize) {
  Versions f;
  // Uploaded through this fixture, but treated as another device's save: the mirror is reset to v1
  // just after.
  const auto theirs = f.upload("their longer edit");  // as another device sends it
  ASSERT_EQ(theirs.kind, OutcomeKind::uploaded);
  f.db->clearOpResume("f1");
  f.db->upsert({f.stored()});  // this mirror has not heard of it

  const auto outcome = f.upload("mine");
  ASSERT_EQ(outcome.kind, OutcomeKind::conflicted);
  EXPECT_EQ(outcome.item.activeVersionId, theirs.item.activeVersionId);
  // 17 is the length of "their longer edit", the service's version, not the mirror's 3 bytes.
  EXPECT_EQ(outcome.item.size, 17.0);
  EXPECT_EQ(f.db->item("f1")->size, 17.0);
}

// The mirror hears of another device's version only at its next pull: the race is judged by the
// version the service holds when the upload begins, asked once, and only when the edit had a base.
TEST(NewVersion, TheServicesActiveVersionAsTheUploadBeginsDecidesTheRace) {
  struct Case {
    const char* name;
    std::optional<std::string> base;
    const char* serviceVersion;
    const char* mirrorVersion;
    bool keptRowNamesTheServicesVersion;
    OutcomeKind outcome;
    // lookups counts GET files/f1, the single query for the service's active version.
    std::size_t lookups;
  };
  for (const Case& c : {
           Case{"another device's save the mirror has not heard of", "v1", "v-remote", "v1", false,
                OutcomeKind::conflicted, 1u},
           Case{"the same save once the mirror heard of it", "v1", "v-remote", "v-remote", false,
                OutcomeKind::conflicted, 1u},
           Case{"the service still holds the base", "v1", "v1", "v1", false, OutcomeKind::uploaded, 1u},
           Case{"the service's version is this device's earlier attempt", "v1", "v-remote", "v1", true,
                OutcomeKind::uploaded, 1u},
           Case{"an edit without a base", std::nullopt, "v-remote", "v1", false, OutcomeKind::uploaded, 0u},
           Case{"an edit of an unversioned file", "meta", "v-remote", "v1", false, OutcomeKind::uploaded, 0u},
       }) {
    SCOPED_TRACE(c.name);
    Versions f;
    f.service.setVersionBytes("f1", c.serviceVersion, "theirs");
    f.service.setActiveVersion("f1", c.serviceVersion);
    f.db->setActiveVersion("f1", c.mirrorVersion);
    // A kept row naming the service's version marks it as this device's own earlier attempt, so no
    // race.
    if (c.keptRowNamesTheServicesVersion) f.keepRow(c.serviceVersion, "objects/mine", f.digestOf("mine"));

    const auto outcome = f.upload("mine", c.base);
    EXPECT_EQ(outcome.kind, c.outcome);
    // Without a base, or with base "meta", the service is not asked at all.
    EXPECT_EQ(f.sent("GET", "files/f1"), c.lookups);
    // The checks below apply only to the conflicted cases.
    if (c.outcome != OutcomeKind::conflicted) continue;
    // The service's version stays; the edit is kept in the history and the conflict marked.
    EXPECT_TRUE(outcome.shouldFetchRemote);
    EXPECT_EQ(outcome.item.activeVersionId, "v-remote");
    EXPECT_EQ(f.sent("PATCH", "files/f1/versions/v-remote/activate"), 1u);
    EXPECT_EQ(f.db->item("f1")->activeVersionId, "v-remote");
    const auto conflict = f.db->unresolvedConflict("f1");
    ASSERT_TRUE(conflict.has_value());
    EXPECT_EQ(conflict->remoteVersionId, "v-remote");
    EXPECT_EQ(f.activeBytes(conflict->localVersionId.value_or("")), "mine");
    EXPECT_EQ(f.db->item("f1")->conflictId, conflict->id);
  }
}

TEST(NewVersion, AFileTheServiceNoLongerAnswersForIsNotUploaded) {
  Versions f;
  // The service keeps the file's record but answers without its data, which the upload treats as
  // itemNotFound.
  f.service.setFileRecordWithoutData(true);
  try {
    f.upload("mine");
    ADD_FAILURE() << "no error";
  } catch (const WriteBackError& e) {
    EXPECT_EQ(e.kind, WriteBackError::Kind::itemNotFound);
  }
  EXPECT_EQ(f.puts(), 0u);
  // The check happens before any upload URL is requested or any byte is sent.
  EXPECT_EQ(f.sent("POST", "files/f1/versions/generate-upload-url"), 0u);
}

TEST(NewVersion, WhenTheServicesVersionCannotBeReactivatedTheLastWriterWins) {
  Versions f;
  f.service.setActiveVersion("f1", "v-remote");
  f.db->setActiveVersion("f1", "v-remote");
  // A 500 on reactivation leaves this device's version active.
  f.service.scriptError("PATCH", "files/f1/versions/v-remote/activate", 500);

  const auto outcome = f.upload("mine");
  ASSERT_EQ(outcome.kind, OutcomeKind::conflicted);
  // The service already holds this device's bytes as active, so there is nothing to fetch.
  EXPECT_FALSE(outcome.shouldFetchRemote);
  const std::string mine = outcome.item.activeVersionId.value_or("");
  EXPECT_EQ(f.activeBytes(mine), "mine");
  EXPECT_EQ(outcome.item.baseVersionId, mine);
  const auto row = f.db->item("f1");
  EXPECT_EQ(row->activeVersionId, mine);
  EXPECT_EQ(row->baseContentSha256, f.digestOf("mine"));
  EXPECT_EQ(row->size, 4.0);
  EXPECT_EQ(outcome.item.size, 4.0);
  const auto conflict = f.db->unresolvedConflict("f1");
  ASSERT_TRUE(conflict.has_value());
  EXPECT_EQ(conflict->localVersionId, mine);
  // Both sides of the conflict name this device's version, since it stayed active.
  EXPECT_EQ(conflict->remoteVersionId, mine);
}

TEST(NewVersion, AnUploadFailureDuringARaceDropsTheNewConflictOnlyWhenPermanent) {
  struct Case {
    int status;
    bool conflictKept;
  };
  // 403 counts as permanent and drops the new conflict; 429 and 503 keep it.
  for (const Case c : {Case{403, false}, Case{429, true}, Case{503, true}}) {
    SCOPED_TRACE(c.status);
    Versions f;
    f.service.setActiveVersion("f1", "v-remote");
    f.db->setActiveVersion("f1", "v-remote");
    f.service.scriptError("POST", "files/f1/versions/generate-upload-url", c.status);
    EXPECT_THROW(f.upload("mine"), OrvaneAPIRequestError);
    EXPECT_EQ(f.db->unresolvedConflict("f1").has_value(), c.conflictKept);
  }
}

TEST(NewVersion, AFileTrashedOnTheServiceIsRestoredAndTheRestoreNotedAsResolved) {
  Versions f;
  // The file is trashed on both the service and the mirror before the edit is uploaded.
  f.service.trash("f1");
  SyncItem trashed = f.stored();
  trashed.trashedAt = "2026-03-01T09:00:00Z";
  f.db->upsert({trashed});

  const auto outcome = f.upload("edited");
  ASSERT_EQ(outcome.kind, OutcomeKind::uploaded);
  EXPECT_FALSE(outcome.item.trashedAt.has_value());
  EXPECT_FALSE(f.db->item("f1")->trashedAt.has_value());
  EXPECT_EQ(f.sent("PATCH", "contents/restore"), 1u);

  const auto notes = f.db->unnotifiedConflicts("q1");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].kind, "restored_while_edited");
  // The restore is recorded as a conflict note that is already resolved, so it leaves no open
  // conflict and no conflictId on the row.
  EXPECT_TRUE(notes[0].resolvedAt.has_value());
  EXPECT_FALSE(f.db->unresolvedConflict("f1").has_value());
  EXPECT_FALSE(f.db->item("f1")->conflictId.has_value());
}

TEST(NewVersion, ALostAnswerIsResumedWithoutUploadingAgain) {
  Versions f;
  // The service makes the version but drops the answer.
  f.service.dropAnswerAfterCommit("POST", "files/f1/versions");
  EXPECT_THROW(f.upload("resumed"), http::URLError);
  const auto row = f.db->opResume("f1");
  ASSERT_TRUE(row.has_value());

  // The version exists already: found in the list, nothing created or sent again.
  const auto outcome = f.upload("resumed");
  EXPECT_EQ(outcome.kind, OutcomeKind::uploaded);
  EXPECT_EQ(outcome.item.activeVersionId, row->backendId);
  // The counts cover both calls: one PUT, one upload URL and one version post in all, each from
  // the first attempt.
  EXPECT_EQ(f.puts(), 1u);
  EXPECT_EQ(f.sent("POST", "files/f1/versions/generate-upload-url"), 1u);
  EXPECT_EQ(f.sent("POST", "files/f1/versions"), 1u);
}

// A version this device made is never another device's, even when the edit sent next holds other
// bytes (the file changed while the earlier attempt waited): the edit goes on from it.
TEST(NewVersion, AVersionAnEarlierAttemptMadeIsNoRaceForTheNextEdit) {
  struct Case {
    const char* name;
    std::function<void(Versions&)> firstAttempt;  // makes a version of "first" and fails after it
  };
  // After the lost answer, the mirror is given the made version, as an ingest would.
  const auto answerLost = [](Versions& f) {
    f.service.dropAnswerAfterCommit("POST", "files/f1/versions");
    EXPECT_THROW(f.upload("first"), http::URLError);
    // The ingest hears of the version made.
    f.db->setActiveVersion("f1", *f.db->opResume("f1")->backendId);
  };
  const auto answeredButNotTakenIn = [](Versions& f) {
    // Made and recorded, but the change that went with it failed: the caller sends the edit again.
    EXPECT_EQ(f.upload("first").kind, OutcomeKind::uploaded);
  };
  for (const Case& c :
       {Case{"its answer was lost", answerLost}, Case{"recorded, its caller failed", answeredButNotTakenIn}}) {
    SCOPED_TRACE(c.name);
    Versions f;
    c.firstAttempt(f);
    // The resume row names the version the first attempt made; the mirror now shows it as active.
    const std::string earlier = *f.db->opResume("f1")->backendId;
    ASSERT_EQ(f.db->item("f1")->activeVersionId, earlier);

    // The service's active version differs from base v1, but the kept row names it as this
    // device's own, so there is no race and no reactivation.
    const auto outcome = f.upload("second", "v1");  // the edit still starts from v1
    EXPECT_EQ(outcome.kind, OutcomeKind::uploaded);
    EXPECT_NE(outcome.item.activeVersionId, earlier);
    EXPECT_EQ(f.activeBytes(outcome.item.activeVersionId.value_or("")), "second");
    EXPECT_FALSE(f.db->unresolvedConflict("f1").has_value());
    EXPECT_EQ(f.sent("PATCH", "files/f1/versions/" + earlier + "/activate"), 0u);
  }
}

TEST(NewVersion, AKeptRowForTheSameBytesOnlyCreatesTheVersion) {
  Versions f;
  // The version post is refused with 400 after the bytes went up.
  f.service.scriptError("POST", "files/f1/versions", 400);
  EXPECT_THROW(f.upload("resumed"), OrvaneAPIRequestError);
  ASSERT_TRUE(f.db->opResume("f1").has_value());  // a refusal does not verify and keeps the row

  const auto outcome = f.upload("resumed");
  EXPECT_EQ(outcome.kind, OutcomeKind::uploaded);
  EXPECT_EQ(f.activeBytes(outcome.item.activeVersionId.value_or("")), "resumed");
  // Across both calls only one PUT happened: the kept key was reused and only the version was
  // created again.
  EXPECT_EQ(f.puts(), 1u);
  EXPECT_EQ(f.sent("POST", "files/f1/versions"), 2u);
}

TEST(NewVersion, AKeptRowForOtherBytesOrOneTheServiceRefusesIsDropped) {
  struct Case {
    const char* name;
    bool sameDigest;
    std::size_t versionPosts;
  };
  for (const Case c : {Case{"stale: a byte longer", false, 1u}, Case{"refused key", true, 2u}}) {
    SCOPED_TRACE(c.name);
    Versions f;
    const std::string content = "contents";
    // For the stale case the digest is of content plus one byte, so it can't match. For the
    // refused case it matches, but the version and key are ones the service never issued.
    f.keepRow("version-unknown", "objects/unknown", f.digestOf(c.sameDigest ? content : content + "!"));

    const auto outcome = f.upload(content);
    EXPECT_EQ(outcome.kind, OutcomeKind::uploaded);
    EXPECT_EQ(f.activeBytes(outcome.item.activeVersionId.value_or("")), content);
    EXPECT_EQ(f.puts(), 1u);
    EXPECT_EQ(f.sent("POST", "files/f1/versions/generate-upload-url"), 1u);
    // The stale row is dropped before any post. The refused key costs one post that fails before
    // starting over, hence 2.
    EXPECT_EQ(f.sent("POST", "files/f1/versions"), c.versionPosts);
    // The row left behind names the version actually made.
    EXPECT_EQ(f.db->opResume("f1")->backendId, outcome.item.activeVersionId);
  }
}

TEST(NewVersion, NoPresignedQueryReachesAnErrorOrTheLog) {
  Versions f;
  log::ScopedCapture capture;
  // The scripted upload URL carries a signature query, and the PUT to it then drops its
  // connection.
  f.service.script("POST", "files/f1/versions/generate-upload-url",
                   {201, R"({"data":{"uploadUrl":")" + f.service.origin() +
                             R"(/presigned/v?X-Signature=s3cr3t","fileVersionId":"vx","key":"kx"}})"});
  f.service.script("PUT", "/presigned/v", {.dropConnection = true});
  f.service.setActiveVersion("f1", "v-remote");  // through the race path, which logs more
  f.db->setActiveVersion("f1", "v-remote");
  try {
    f.upload("mine");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    // The signature value must not appear in the thrown error's text.
    EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
  }
  // The signature value must not appear in any captured log line either.
  for (const auto& line : capture.sink().messages()) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
  EXPECT_TRUE(f.db->unresolvedConflict("f1").has_value());  // a transport failure is not permanent
  // No resume row is left after this failure.
  EXPECT_FALSE(f.db->opResume("f1").has_value());
}

}  // namespace
}  // namespace orvane
