/*
 * Runs the fake service in a forked child and links the two processes by two pipes. On the report
 * pipe the child writes the lines "ok", port, access token and refresh token, or "error" and a
 * message, then closes it. The parent holds the write end of the lifeline pipe, and the child
 * serves until that pipe reaches EOF or a SIGTERM or SIGINT arrives through a signalfd. info()
 * reads the report once, lazily; the destructor closes both pipes, sends SIGTERM and reaps the
 * child. ClientStack builds a client against the reported port and stores the reported tokens.
 */
#include "ForkedService.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/log/Log.h"

namespace orvane::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kServiceStartLimit = std::chrono::seconds(60);
constexpr auto kServiceExitLimit = std::chrono::seconds(10);

// Loops over partial writes and retries on EINTR; any other failure or a zero-byte write ends it
// without an error.
void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the parent is gone; nothing left to tell
    done += static_cast<std::size_t>(n);
  }
}

// The child: serves until the parent closes its end of the lifeline or sends SIGTERM.
int runService(int reportFd, int lifelineFd, const std::function<TokenPair(testing::FakeService&)>& seed) {
  // Blocked before the server starts its threads, so only the signalfd below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // If signalfd fails it returns -1, and the poll below then watches only the lifeline.
  const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

  try {
    testing::FakeService service(0);
    const TokenPair tokens = seed(service);
    // The line order here is the order readServiceInfo reads: status, port, access token, refresh
    // token.
    writeAll(reportFd, "ok\n" + std::to_string(service.port()) + "\n" + tokens.accessToken + "\n" +
                           tokens.refreshToken + "\n");
    ::close(reportFd);

    pollfd fds[2] = {{lifelineFd, POLLIN, 0}, {signalFd, POLLIN, 0}};
    const nfds_t count = signalFd >= 0 ? 2 : 1;
    for (;;) {
      const int ready = ::poll(fds, count, -1);
      if (ready < 0 && errno == EINTR) continue;
      // Any event on the signalfd ends serving; the signal itself is never read.
      if (ready < 0 || fds[1].revents != 0) break;
      if (fds[0].revents != 0) {
        char byte;
        // Bytes on the lifeline are read and ignored; only EOF or a read error ends the loop.
        if (::read(lifelineFd, &byte, 1) <= 0) break;  // EOF: the parent is done or gone
      }
    }
  } catch (const std::exception& e) {
    // The "error" line is the status readServiceInfo turns into a failure carrying this message.
    writeAll(reportFd, std::string("error\n") + e.what() + "\n");
    return 1;
  }
  return 0;
}

// Reads until EOF, recomputing the time left on each pass: with 60 s allowed and 15 s already
// spent, poll waits at most 45 000 ms.
ServiceInfo readServiceInfo(int fd) {
  const auto deadline = Clock::now() + kServiceStartLimit;
  std::string text;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) fail("the fake service did not start within 60 s");
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail(systemError("poll"));
    // A poll timeout loops back, where the time left is then zero or less and the wait fails.
    if (ready == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(systemError("read"));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }

  std::istringstream lines(text);
  std::string status, port;
  ServiceInfo info;
  std::getline(lines, status);
  if (status == "error") {
    std::string detail;
    std::getline(lines, detail);
    fail("the fake service failed: " + detail);
  }
  // Anything short of four lines, such as a child that died before writing, is reported as an
  // early exit.
  if (status != "ok" || !std::getline(lines, port) || !std::getline(lines, info.tokens.accessToken) ||
      !std::getline(lines, info.tokens.refreshToken)) {
    fail("the fake service exited before reporting its port");
  }
  // std::stoi throws std::invalid_argument or std::out_of_range on a malformed port.
  info.port = std::stoi(port);
  return info;
}

url::URL serviceURL(const std::string& path, int port) {
  auto parsed = url::URL::parse("http://127.0.0.1:" + std::to_string(port) + path);
  if (!parsed) fail("bad service URL");
  return *parsed;
}

class DiscardingSink final : public log::Sink {
 public:
  void write(const log::Entry&) override {}
};

}  // namespace

void fail(const std::string& message) { throw std::runtime_error(message); }

// Reads errno when called, so it must come straight after the call that failed.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

void discardLog() { log::setSink(std::make_shared<DiscardingSink>()); }

ForkedService::ForkedService(const std::function<TokenPair(testing::FakeService&)>& seed) {
  // Both pipes before the fork; no thread exists yet, so the child may start its own.
  int report[2];
  int lifeline[2];
  // O_CLOEXEC keeps both pipes out of any program either process later executes.
  if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(lifeline, O_CLOEXEC) != 0) fail(systemError("pipe"));
  child_ = ::fork();
  if (child_ < 0) fail(systemError("fork"));
  if (child_ == 0) {
    ::close(report[0]);
    ::close(lifeline[1]);
    ::_exit(runService(report[1], lifeline[0], seed));
  }
  ::close(report[1]);
  ::close(lifeline[0]);
  report_ = report[0];
  lifeline_ = lifeline[1];
}

// Closing the lifeline gives the child EOF and SIGTERM reaches its signalfd; waitpid is then
// polled every 20 ms for up to 10 s before SIGKILL.
ForkedService::~ForkedService() {
  ::close(lifeline_);
  ::close(report_);
  ::kill(child_, SIGTERM);
  const auto deadline = Clock::now() + kServiceExitLimit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(child_, &status, WNOHANG);
    // Ends once the child is reaped, or when waitpid fails for a reason other than EINTR.
    if (done == child_ || (done < 0 && errno != EINTR)) return;
    if (Clock::now() >= deadline) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

const ServiceInfo& ForkedService::info() {
  // Only the first call blocks; later calls return the cached info.
  if (!info_) info_ = std::make_unique<ServiceInfo>(readServiceInfo(report_));
  return *info_;
}

// Members initialise in their declaration order, which matters because tokens uses secure, auth
// uses environment and session, and api uses all of them.
ClientStack::ClientStack(const ServiceInfo& info)
    : secure(std::make_shared<keychain::InMemorySecureStore>()),
      tokens(secure),
      session(std::make_shared<http::URLSession>()),
      environment(OrvaneEnvironment::custom(serviceURL("/api", info.port), serviceURL("", info.port))),
      auth(environment, session),
      refresher(std::make_shared<TokenRefresher>(tokens, auth)),
      limiter(std::make_shared<RateLimiter>(6'000'000, 1'000'000)),
      api(std::make_shared<const APIClient>(environment, session, tokens, refresher, limiter)) {
  tokens.save(info.tokens);
  // Replaces the global log sink for the whole process.
  discardLog();
}

}  // namespace orvane::bench
