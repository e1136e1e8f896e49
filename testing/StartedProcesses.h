#pragma once

// For tests that run the orvane program: every process it starts carries the test's ORVANE_HOME
// (the file provider the application starts is not the test's child), so the test finds them by it
// and stops them at the end, with any mount they left. Linked with orvane_fuse_host.

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fileprovider/host/fuse/FuseSession.h"
#include "testing/ChildProgram.h"

namespace orvane::testing {

struct StartedProcess {
  pid_t pid = 0;
  std::filesystem::path program;  // empty when it could not be read
};

// Live processes (zombies are done) other than this one started with this ORVANE_HOME.
inline std::vector<StartedProcess> processesStartedWith(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  auto contents = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string mark = "ORVANE_HOME=" + home.string();
  std::vector<StartedProcess> found;
  std::error_code gone;
  for (const auto& entry : fs::directory_iterator("/proc", gone)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    std::istringstream environment(contents(entry.path() / "environ"));
    bool marked = false;
    for (std::string variable; std::getline(environment, variable, '\0');) marked = marked || variable == mark;
    const std::string stat = contents(entry.path() / "stat");
    const auto state = stat.rfind(") ");
    if (!marked || state == std::string::npos || stat.substr(state + 2, 1) == "Z") continue;
    found.push_back({pid, fs::read_symlink(entry.path() / "exe", gone)});
  }
  return found;
}

// The ids of the processes of `program` among those started with this ORVANE_HOME.
inline std::vector<pid_t> programsStartedWith(const std::filesystem::path& home, const std::filesystem::path& program) {
  std::vector<pid_t> found;
  for (const auto& process : processesStartedWith(home)) {
    if (process.program == std::filesystem::weakly_canonical(program)) found.push_back(process.pid);
  }
  return found;
}

// SIGTERM to each process started with home until none is left (the file provider unmounts on
// it), SIGKILL to those left after the limit; then every mount under mountsRoot that outlived
// them is detached. False when SIGTERM was not enough.
inline bool stopProcessesStartedWith(const std::filesystem::path& home, const std::filesystem::path& mountsRoot) {
  std::set<pid_t> terminated;
  const bool stopped = eventually([&] {
    const auto left = processesStartedWith(home);
    for (const auto& process : left) {
      if (terminated.insert(process.pid).second) ::kill(process.pid, SIGTERM);
    }
    return left.empty();
  });
  if (!stopped) {
    for (const auto& process : processesStartedWith(home)) ::kill(process.pid, SIGKILL);
  }
  std::error_code none;
  for (const auto& folder : std::filesystem::directory_iterator(mountsRoot, none)) {
    while (isMountPoint(folder.path()) && fileprovider::host::detachStaleMount(folder.path())) {
    }
  }
  return stopped;
}

}  // namespace orvane::testing
