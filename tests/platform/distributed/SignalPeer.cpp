// The other process in the notification centre's tests, started fresh (a fork of a threaded test
// process may hang on a lock another thread held):
//   SignalPeer post <container> <name>     posts the name once
//   SignalPeer observe <container> <name>  writes "r" to stdout once observing, "h" after the name
//                                          is posted, then ends
// Exit status 0 on success.

#include <unistd.h>

#include <cstring>
#include <future>

#include "platform/distributed/NotificationCenter.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const orvane::distributed::NotificationCenter center(argv[2]);
  if (std::strcmp(argv[1], "post") == 0) {
    center.post(argv[3]);
    return 0;
  }
  if (std::strcmp(argv[1], "observe") != 0) return 2;
  std::promise<void> heard;
  auto token = center.observe(argv[3], [&heard, once = std::make_shared<std::once_flag>()] {
    std::call_once(*once, [&] { heard.set_value(); });
  });
  if (::write(STDOUT_FILENO, "r", 1) != 1) return 1;
  heard.get_future().wait();
  token.end();
  return ::write(STDOUT_FILENO, "h", 1) == 1 ? 0 : 1;
}
