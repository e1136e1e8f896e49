/*
 * Checks that destroying a FakeService returns in under two seconds in two cases: a handler is
 * sleeping on a scripted 30-second delay, or a client has sent only a request line and stalls. The
 * second test uses POSIX sockets directly so the request can be left half-sent.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "CurlClient.h"
#include "testing/fakeservice/FakeService.h"

namespace orvane::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(FakeServiceShutdown, CutsADelayedAnswerShort) {
  auto service = std::make_unique<FakeService>();
  service->script("GET", "quivels", {.delay = std::chrono::seconds(30)});
  HttpReply reply;
  std::thread client([&, url = service->apiBaseURL().appendingPath("quivels").string()] {
    reply = perform({"GET", url, {}, ""});
  });
  while (service->requests().empty()) std::this_thread::sleep_for(milliseconds(5));

  const auto start = steady_clock::now();
  service.reset();
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(2));
  client.join();
  // The answer that was cut short reaches the client as a transport error, not as a reply.
  EXPECT_NE(reply.code, CURLE_OK);
}

TEST(FakeServiceShutdown, DoesNotWaitForAClientThatNeverFinishesItsRequest) {
  auto service = std::make_unique<FakeService>();
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(service->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Only the request line is sent, without the blank line that ends the headers, so the server is
  // left waiting for more.
  const std::string partial = "GET /api/quivels HTTP/1.1\r\n";
  ASSERT_EQ(::send(client, partial.data(), partial.size(), 0), static_cast<ssize_t>(partial.size()));
  std::this_thread::sleep_for(milliseconds(50));  // let a server thread pick the connection up

  const auto start = steady_clock::now();
  service.reset();
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(2));
  ::close(client);
}

}  // namespace
}  // namespace orvane::testing
