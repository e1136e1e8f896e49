// Both programs answer --help and --version on standard output and exit 0, with an empty
// environment: no display, no session bus, no keyring.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "platform/bundle/MainBundleInfo.h"

namespace orvane::test {
namespace {

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the program under env -i, so only HOME (a scratch folder) and PATH are set. timeout ends a
// run that hangs after 20 s. Standard output is read through the pipe and standard error from a
// file in the scratch folder.
ProgramRun runBare(const std::string& program, const std::string& option) {
  QTemporaryDir dir;
  const std::string errFile = dir.filePath("stderr").toStdString();
  const std::string command = "env -i HOME='" + dir.path().toStdString() + "' PATH=/usr/bin:/bin timeout 20 '" + program +
                              "' " + option + " 2>'" + errFile + "'";
  ProgramRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  // If popen fails, the run keeps exitCode -1 and empty output.
  if (!pipe) return run;
  char buffer[512];
  // Reads until fread returns 0 at end of output.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  // A run ended by a signal reports -1; otherwise the exit code comes through env and timeout
  // unchanged.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // If the stderr file cannot be opened, err stays empty.
  if (FILE* err = std::fopen(errFile.c_str(), "r")) {
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, err)) > 0;) run.err.append(buffer, n);
    std::fclose(err);
  }
  return run;
}

TEST(ProgramOptions, HelpAndVersionPrintAndExitWithoutADisplayBusOrKeyring) {
  const std::string version = bundle::generated::kShortVersion;
  const struct {
    const char* program;
    const char* option;
    // A --help line must start with this prefix; a --version line must be exactly the name, the
    // version and a newline.
    std::string starts;
  } cases[] = {
      {ORVANE_PROGRAM, "--help", "usage: orvane "},
      {ORVANE_PROGRAM, "--version", "orvane " + version + "\n"},
      {ORVANE_FILEPROVIDER_PROGRAM, "--help", "usage: orvane-fileprovider\n"},
      {ORVANE_FILEPROVIDER_PROGRAM, "--version", "orvane-fileprovider " + version + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.option);
    const ProgramRun run = runBare(c.program, c.option);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.starts_with(c.starts)) << run.out;
    // Nothing may be written to standard error, even with no display, bus or keyring.
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace orvane::test
