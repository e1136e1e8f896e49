/*
 * Builds a regular tree straight through the insert functions, not the change functions, so no
 * feed event is published. Each record takes its own clock instant, in the order workspace, its
 * folders, each folder's files.
 */
#include "testing/fakeservice/ContentSeeding.h"

#include "testing/fakeservice/ContentRecords.h"

namespace orvane::testing::seeding {

void seedLargeQuivel(ServiceState& state, const std::string& quivelId, int workspaces, int foldersPerWorkspace,
                     int filesPerFolder) {
  ContentState& model = state.content;
  QuivelContent& content = content::requireQuivel(model, quivelId);
  // Emptied first, since cached listings would lack the new files.
  content.fileListings.clear();
  for (int w = 1; w <= workspaces; ++w) {
    // Quivel "q" with 2 workspaces, 3 folders each and 4 files per folder gets 2 workspaces, 6
    // folders and 24 files, the last one "q-w2-d3-f4".
    const std::string workspaceId = quivelId + "-w" + std::to_string(w);
    content::insertWorkspace(model, records::newWorkspace(content, quivelId, workspaceId,
                                                          "Workspace " + std::to_string(w), model.clock.tick()));
    for (int d = 1; d <= foldersPerWorkspace; ++d) {
      const std::string folderId = workspaceId + "-d" + std::to_string(d);
      content::insertFolder(model, records::newFolder(content, quivelId, workspaceId, std::nullopt, folderId,
                                                      "Folder " + std::to_string(d), model.clock.tick()));
      for (int f = 1; f <= filesPerFolder; ++f) {
        // Every file gets the same options; its file type is whatever FileOptions gives by
        // default.
        FileOptions options{.extension = "txt", .mime = "text/plain", .size = 1024};
        content::insertFile(model, records::newFile(content, quivelId, workspaceId, folderId,
                                                    folderId + "-f" + std::to_string(f), "File " + std::to_string(f),
                                                    std::move(options), model.clock.tick()));
      }
    }
  }
}

}  // namespace orvane::testing::seeding
