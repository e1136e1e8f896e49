#pragma once

// The user's own tools run against a mount: a shell command's exit status and what it printed,
// and whether a tool is installed here (a test of it is skipped when it is not).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "tests/fileprovider/host/MountFiles.h"

namespace orvane::test {

// Runs command under sh with its standard output and errors in log; (exit status, what it printed).
inline std::pair<int, std::string> runTool(const std::string& command, const std::filesystem::path& log) {
  const std::string full = "( " + command + " ) < /dev/null > '" + log.string() + "' 2>&1";
  const int status = std::system(full.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(log)};
}

inline bool toolInstalled(const std::string& name) {
  return std::system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

}  // namespace orvane::test
