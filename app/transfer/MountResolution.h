#pragma once

// Resolves all paths of one drop at once. Each path's lookup runs on a worker and is bounded by
// a timeout on the application clock; one that runs out of time counts as "not in a mount", is
// told to stop waiting, and its late answer is dropped. `done` runs once on the context's (main)
// thread with one ref or none per path, in the order of the paths, when every path has its answer
// or ran out of time (at once for no paths); not at all when the context is gone by then. A stop request on `stop` ends
// the waits early (their paths then get none).
//
// Main thread only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "app/state/AppClock.h"
#include "app/transfer/MountRef.h"

class QObject;

namespace orvane::app {

void resolveMounts(QObject* context, AppClock& clock, MountIdentifierLookup lookup,
                   std::shared_ptr<const SyncDatabase> db, std::vector<std::filesystem::path> paths,
                   std::chrono::nanoseconds timeout, std::stop_token stop,
                   std::function<void(std::vector<std::optional<MountRef>>)> done);

}  // namespace orvane::app
