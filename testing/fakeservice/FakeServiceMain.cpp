// orvane-fakeservice: the fake cloud service as a program, for running the apps locally.
//   orvane-fakeservice [--port N] [--demo]
// --demo serves the demo account on the wall clock (DemoAccount.h).

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "testing/fakeservice/DemoAccount.h"
#include "testing/fakeservice/FakeService.h"

namespace {

struct Options {
  int port = 0;
  bool demo = false;
};

std::optional<int> parsePort(const std::string& text) {
  try {
    std::size_t used = 0;
    int port = std::stoi(text, &used);
    if (used != text.size() || port < 0 || port > 65535) return std::nullopt;
    return port;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--port" && i + 1 < argc) {
      auto port = parsePort(argv[++i]);
      if (!port) return std::nullopt;
      options.port = *port;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parseOptions(argc, argv);
  if (!options) {
    std::cerr << "usage: orvane-fakeservice [--port N] [--demo]\n";
    return 2;
  }

  // Blocked before the server starts its threads, so only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    orvane::testing::FakeService service(options->port);
    if (options->demo) orvane::testing::serveDemo(service);
    std::cout << "orvane-fakeservice listening on " << service.origin() << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
  } catch (const std::exception& e) {
    std::cerr << "orvane-fakeservice: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
