#pragma once

// What the listing endpoints show of a quivel: creation order, revoked subtrees left out.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kit/client/ServiceRecords.h"
#include "testing/fakeservice/Content.h"

namespace orvane::testing::listing {

// Which folders or files of one workspace.
struct Scope {
  std::string workspaceId;
  bool propagate = false;        // all depths, else only those directly in the workspace
  std::optional<bool> trashed;   // true: only trashed ones; false: none; absent: both
};

struct FilePage {
  std::vector<FileDTO> files;
  std::size_t total = 0;  // every file the scope matches
};

std::vector<WorkspaceDTO> workspaces(const QuivelContent& content);

// Absent when the workspace is unknown or hidden.
std::optional<std::vector<FolderDTO>> folders(const QuivelContent& content, const Scope& scope);

// Page from 1. The matches of a scope are kept until the quivel next changes, so paging through a
// large workspace costs one pass plus one page per request.
std::optional<FilePage> files(QuivelContent& content, const Scope& scope, std::size_t page, std::size_t limit);

}  // namespace orvane::testing::listing
