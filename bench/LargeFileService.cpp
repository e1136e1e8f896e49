/*
 * Seeds one large file on both sides of a download: seedLargeFile builds the user, quivel,
 * workspace and file on the fake service, and seedLargeFileMirror writes matching workspace and
 * file rows into a sync database. hydrationAddress asks the service for the file's download URL.
 * LargeFileBench builds its members in declaration order, so ORVANE_HOME and the content path
 * exist before the service is forked.
 */
#include "LargeFileService.h"

#include <stdlib.h>

#include <optional>

#include "BenchFiles.h"
#include "ForkedService.h"

namespace orvane::bench {

TokenPair seedLargeFile(testing::FakeService& service, const std::filesystem::path& content, std::int64_t size) {
  service.addUser("u1", "u1@example.com");
  service.addQuivel("u1", LargeFile::quivel, "Acme", "acme");
  service.addWorkspace(LargeFile::quivel, LargeFile::workspace, "Downloads");
  service.addFile(LargeFile::quivel, LargeFile::workspace, std::nullopt, LargeFile::file, LargeFile::name,
                  {.size = static_cast<double>(size), .activeVersionId = LargeFile::version});
  service.setVersionFile(LargeFile::file, LargeFile::version, content);
  return service.signIn("u1");
}

void seedLargeFileMirror(const SyncDatabase& db, std::int64_t size) {
  SyncItem workspace;
  workspace.id = LargeFile::workspace;
  workspace.domainId = LargeFile::quivel;
  workspace.entity = "workspace";
  workspace.name = workspace.finderName = "Downloads";
  workspace.remoteUpdatedAt = workspace.createdAt = "2026-01-02T03:04:05Z";
  // Copying the workspace gives the file the same domainId and timestamps; only the file's own
  // fields are overwritten.
  SyncItem file = workspace;
  file.id = LargeFile::file;
  file.parentId = workspace.id;
  file.entity = "file";
  file.fileType = "regular";
  file.name = file.finderName = LargeFile::name;
  file.extension = "bin";
  file.size = static_cast<double>(size);
  file.activeVersionId = LargeFile::version;
  db.upsert({workspace, file});
  db.setCursor(LargeFile::quivel, "cursor-1");
}

url::URL hydrationAddress(const APIClient& api) {
  auto record =
      api.get<FileDTO>(APIPath("files").segment(LargeFile::file), LargeFile::quivel, {{"intent", "hydration"}});
  // Both the data and its downloadUrl are optional, and either one missing ends the lookup through
  // fail.
  if (!record.data || !record.data->downloadUrl) fail("the hydration lookup gave no download address");
  auto parsed = url::URL::parse(*record.data->downloadUrl);
  if (!parsed) fail("the service handed out an unreadable URL");
  return *parsed;
}

namespace {

std::filesystem::path contentIn(const ScratchDirectory& scratch) {
  ::setenv("ORVANE_HOME", (scratch.path() / "home").c_str(), 1);
  return scratch.path() / "content.bin";
}

}  // namespace

LargeFileBench::LargeFileBench(int argc, char** argv, std::int64_t size)
    : scratch(argc, argv),
      content(contentIn(scratch)),
      service([this, size](testing::FakeService& s) { return seedLargeFile(s, content, size); }) {
  // The seed only records the path, so the bytes can be written after the fork, before any
  // download reads them.
  writeRandomFile(content, size);
}

}  // namespace orvane::bench
