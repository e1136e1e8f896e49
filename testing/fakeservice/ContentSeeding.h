#pragma once

// Fills a quivel with a large, regular tree in one go, for benchmarks and listing tests.

#include <string>

#include "testing/fakeservice/ServiceState.h"

namespace orvane::testing::seeding {

// Adds `workspaces` workspaces, each with `foldersPerWorkspace` top-level folders of
// `filesPerFolder` files. Ids: "<quivel>-w<i>", "<quivel>-w<i>-d<j>", "<quivel>-w<i>-d<j>-f<k>"
// (from 1); files are "File <k>" with extension "txt", 1024 bytes. The seeded tree counts as the quivel's state
// before the feed began: it appends no events, so a cursor taken afterwards starts after it.
void seedLargeQuivel(ServiceState& state, const std::string& quivelId, int workspaces, int foldersPerWorkspace,
                     int filesPerFolder);

}  // namespace orvane::testing::seeding
