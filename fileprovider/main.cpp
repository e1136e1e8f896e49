// orvane-fileprovider: mounts the user's quivels and serves them, or, as
// "orvane-fileprovider action send-transfer|open-in-web PATH...", asks the running host to act on
// files of a mount (the file managers' menu entries run this); --help and --version print to
// standard output. ORVANE_LOOPBACK_SERVICE names a service on this machine to use instead of the
// build's hosts (LoopbackService.h).

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fileprovider/ExtensionProcess.h"
#include "fileprovider/FileProviderExtension.h"
#include "fileprovider/FinderActions.h"
#include "fileprovider/KeepLocalNames.h"
#include "fileprovider/OrvaneItem.h"
#include "kit/client/KitInfo.h"
#include "kit/client/LoopbackService.h"
#include "platform/bundle/MainBundleInfo.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/host/ControlClient.h"
#include "platform/fileprovider/host/ControlServer.h"
#include "platform/fileprovider/host/FreedesktopThumbnails.h"
#include "platform/fileprovider/host/HostLock.h"
#include "platform/fileprovider/host/NautilusScripts.h"
#include "platform/fileprovider/host/fuse/FileProviderHost.h"

namespace {

using namespace orvane;
namespace host = orvane::fileprovider::host;

// Printed to standard output for --help and to standard error with exit status 2 for any usage it
// does not accept.
constexpr const char* kUsage =
    "usage: orvane-fileprovider\n"
    "       orvane-fileprovider action send-transfer|open-in-web PATH...\n"
    "       orvane-fileprovider --help | --version\n"
    "environment: ORVANE_LOOPBACK_SERVICE=http://127.0.0.1:PORT serves from a service on this machine\n";

// Status 1 marks a runtime failure, kept apart from status 2 for bad usage.
int fail(const std::string& message) {
  std::fprintf(stderr, "orvane-fileprovider: %s\n", message.c_str());
  return 1;
}

std::optional<host::HostPlaces> places() { return host::HostPlaces::forAppGroup(OrvaneIdentifiers::appGroup); }

// An unknown action name or an empty path list prints the usage and returns 2. Otherwise every
// path is made absolute against this process's working directory, so the host gets paths that do
// not depend on it. All of them go in one request over the control socket, with a two-minute
// limit.
int runAction(const std::string& name, const std::vector<std::string>& arguments) {
  const auto action = host::controlAction(name);
  if (!action || arguments.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const auto where = places();
  if (!where) return fail("the user's directories are unknown (no HOME)");
  host::Action request{*action, {}};
  for (const auto& argument : arguments) request.paths.push_back(std::filesystem::absolute(argument).string());
  try {
    host::ControlClient client(where->socketPath(), std::chrono::minutes(2));
    const host::ControlAnswer answer = client.send(request);
    // The host's refusal ends the command with status 1 and the host's own description.
    if (answer.error) return fail(answer.errorDescription);
    return 0;
  } catch (...) {
    return fail(fileprovider::errorDescription(std::current_exception()));
  }
}

// The scripts installed beside the program (<prefix>/bin/.. /share/orvane/nautilus-scripts).
void linkScripts(const host::HostPlaces& where) {
  // If /proc/self/exe cannot be read, no scripts are linked and nothing is reported. For
  // "/usr/local/bin/orvane-fileprovider" the folder is "/usr/local/share/orvane/nautilus-scripts".
  std::error_code unreadable;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", unreadable);
  if (unreadable) return;
  host::linkNautilusScripts(program.parent_path().parent_path() / "share" / "orvane" / "nautilus-scripts",
                            where.home);
}

// Order matters: signals are blocked before anything can start a thread, the lock is taken before
// the host is built, and the control server starts after the host exists. The main thread then
// only waits for a stop signal and shuts the host down.
int serve() {
  const auto where = places();
  if (!where) return fail("the user's directories are unknown (no HOME)");
  // Signals are taken by sigwait below; every thread started from here on inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // Under POSIX, a stop signal can reach any thread that does not block it and end the process by
  // default. Blocking before the first thread exists lets sigwait receive it, so shutdown always
  // runs.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  try {
    // The lock lives until the try block is left, which happens after shutdown or on any failure
    // during setup.
    host::HostLock lock(where->fileProviderFolder);
    auto services = extension::ExtensionServices::production();
    // The loopback environment replaces the production one only when the variable is set and
    // yields an environment.
    if (auto loopback = loopbackEnvironment(std::getenv(loopbackServiceVariable))) {
      services.environment = *loopback;
    }
    auto process = std::make_shared<const extension::ExtensionProcess>(std::move(services));
    host::FileProviderHostSettings settings;
    settings.places = *where;
    settings.makeExtension = extension::extensionFactory(process);
    settings.keepLocal = extension::isKeepLocalName;
    settings.conflictDecoration = extension::conflictDecoration;
    settings.thumbnailCacheHome =
        host::FreedesktopThumbnails::cacheHomeFrom(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
    // Any action other than sendTransfer maps to the open-in identifier.
    settings.actionIdentifier = [](host::ControlAction action) {
      return std::string(action == host::ControlAction::sendTransfer ? extension::sendTransferActionIdentifier
                                                                     : extension::openInActionIdentifier);
    };
    auto fileProvider = std::make_shared<host::FileProviderHost>(std::move(settings));
    linkScripts(*where);
    // Declared after the host, so it is destroyed before the host when the block ends.
    host::ControlServer server(where->socketPath(), fileProvider);
    try {
      fileProvider->domainsChanged();
    } catch (...) {
      // A domain that cannot be mounted now is tried again on the next change; the rest serve.
      std::fprintf(stderr, "orvane-fileprovider: %s\n",
                   fileprovider::errorDescription(std::current_exception()).c_str());
    }
    int received = 0;
    // Returns on the first of SIGINT, SIGTERM or SIGHUP; which one arrived is not used.
    sigwait(&stopSignals, &received);
    fileProvider->shutdown();
    return 0;
  } catch (...) {
    return fail(fileprovider::errorDescription(std::current_exception()));
  }
}

}  // namespace

// With no arguments it serves. --help and --version count only when given alone. "action" needs at
// least a name, and anything else prints the usage and returns 2.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return serve();
  if (arguments.size() == 1 && arguments[0] == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::printf("orvane-fileprovider %s\n", bundle::generated::kShortVersion);
    return 0;
  }
  // A lone "action" falls through to the usage. "action NAME" with no paths reaches runAction,
  // which also returns 2.
  if (arguments[0] == "action" && arguments.size() >= 2) {
    return runAction(arguments[1], {arguments.begin() + 2, arguments.end()});
  }
  std::fputs(kUsage, stderr);
  return 2;
}
