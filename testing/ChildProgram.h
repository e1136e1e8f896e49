#pragma once

// For tests that run our programs as real processes: a started program, waiting on what other
// processes do (they have no way to tell the test), and whether a folder is mounted.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orvane::testing {

// Polls until the condition holds or the limit passes; false when it never held.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Whatever is mounted at folder, a stale mount included.
inline bool isMountPoint(const std::filesystem::path& folder) {
  std::string escaped;  // as /proc/self/mounts writes a space
  for (char c : folder.string()) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
  std::ifstream mounts("/proc/self/mounts");
  for (std::string source, target, rest; mounts >> source >> target && std::getline(mounts, rest);) {
    if (target == escaped) return true;
  }
  return false;
}

// A program started with arguments (the first is its path) and this process's environment plus
// extra entries ("NAME=value", which win), its standard output and errors appended to output and
// no standard input. Killed when still running at destruction.
class ChildProgram {
 public:
  ChildProgram(const std::vector<std::string>& arguments, const std::filesystem::path& output,
               const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = extraEnvironment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);  // getenv-style: the first entry wins
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot run " + arguments[0]);
  }
  ~ChildProgram() {
    if (pid_ > 0) stop(SIGKILL);
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t pid() const { return pid_; }

  // Without waiting: its exit code (or -signal) once it has ended, nothing while it runs. For a
  // caller that keeps its own event loop turning meanwhile.
  std::optional<int> ended() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  // Sends the signal and waits for the end, killing it after the limit: its exit code, or -signal.
  int stop(int signal, std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
    ::kill(pid_, signal);
    return wait(limit);
  }

  // Waits for the end, killing it after the limit: its exit code, or -signal.
  int wait(std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
    int status = 0;
    if (!eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace orvane::testing
