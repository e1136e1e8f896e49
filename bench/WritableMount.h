#pragma once

// What the benchmarks that write into the mount start from: the scratch folder (kept when argv
// names one), ORVANE_HOME inside it, and the forked service holding user "u1" with quivel "q1"
// and its empty workspace "w1" ("Design"), mirrored as a finished listing left it. Made first in
// main: the fork must come before any thread. mount() then mounts the domain under a root of its
// own (a replica, cache and staging of its own) over the signed-in client, with the host's
// settings and the extension's real rate limit, so queued uploads go out as they would.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchMount.h"
#include "ForkedService.h"
#include "ScratchDirectory.h"

namespace orvane::bench {

struct WritableMount {
  static constexpr const char* quivel = "q1";
  static constexpr const char* workspace = "Design";

  WritableMount(int argc, char** argv);

  // The mounted domain under root; the workspace shows at mountPoint() / workspace. Valid while
  // this object lives.
  std::unique_ptr<BenchMount> mount(const std::filesystem::path& root);

  const ScratchDirectory scratch;
  ForkedService service;

 private:
  std::unique_ptr<ClientStack> client_;  // made after the fork, on first use
};

// Writes folders x filesPerFolder small files (a few dozen bytes each) under root.
void writeSmallTree(const std::filesystem::path& root, int folders, int filesPerFolder);

// Runs a shell command; fails the benchmark with what it printed when it does not exit 0.
void runCommand(const std::string& command);

// Seconds a shell command took; fails the benchmark as runCommand does.
double timedCommand(const std::string& command);

// Seconds each of count appends of 4 KiB to a file in folder took, each followed by fdatasync: what
// flushing one journal entry to that disk costs at least.
std::vector<double> syncLatencies(const std::filesystem::path& folder, int count);

// The p-quantile (0 < p <= 1) of the samples, nearest rank.
double quantile(std::vector<double> samples, double p);

}  // namespace orvane::bench
