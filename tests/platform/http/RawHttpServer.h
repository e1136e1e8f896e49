#pragma once

// A loopback server that writes scripted raw bytes, for answers no well-behaved HTTP server
// sends: conflicting lengths, cut streams, unsolicited answers, garbage. It listens on
// 127.0.0.1 at a port of its own; each accepted connection runs the script on a thread of its
// own with the connection's number (0, 1, ... in accept order). The destructor unblocks and
// joins every thread, so a script may block reading until the client goes away.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/url/URL.h"

namespace orvane::testing {

// One request as read off the wire.
struct RawRequest {
  std::string method;
  std::string target;
  std::string head;  // the request line and headers, as sent
  std::string body;

  // The value of the first header of that name (any case); nullopt when absent.
  std::optional<std::string> header(std::string_view name) const {
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
      const std::size_t start = at + 2;
      const std::size_t end = head.find("\r\n", start);
      const std::string_view line(head.data() + start, (end == std::string::npos ? head.size() : end) - start);
      const std::size_t colon = line.find(':');
      if (colon == name.size() && std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        return std::string(value);
      }
      at = end;
    }
    return std::nullopt;
  }
};

class RawConnection {
 public:
  explicit RawConnection(int fd) : fd_(fd) {}

  // Reads one request: its head and a body of its Content-Length. nullopt when the peer closed.
  std::optional<RawRequest> readRequest() {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    RawRequest request;
    request.head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    const std::size_t space = request.head.find(' ');
    request.method = request.head.substr(0, space);
    request.target = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
    const std::size_t length = std::stoul(request.header("Content-Length").value_or("0"));
    while (buffer_.size() < length) {
      if (!fill()) return std::nullopt;
    }
    request.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return request;
  }

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

 private:
  bool fill() {
    char chunk[16 * 1024];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  std::string buffer_;
};

// An answer with a body and a Content-Length that matches it, plus any headers given.
inline std::string rawAnswer(std::string_view body, std::string_view headers = "", int status = 200) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(headers) + "\r\n" + std::string(body);
}

class RawHttpServer {
 public:
  using Script = std::function<void(RawConnection&, int connection)>;

  explicit RawHttpServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~RawHttpServer() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard guard(mutex_);
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& thread : threads_) thread.join();
    for (int fd : fds_) ::close(fd);
    ::close(listener_);
  }
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  url::URL url(const std::string& pathAndQuery = "/") const {
    return *url::URL::parse("http://127.0.0.1:" + std::to_string(port_) + pathAndQuery);
  }
  int port() const { return port_; }
  int connections() const { return accepted_.load(); }

 private:
  void acceptLoop() {
    while (true) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard guard(mutex_);
      fds_.push_back(fd);
      const int number = accepted_++;
      threads_.emplace_back([this, fd, number] {
        RawConnection connection(fd);
        script_(connection, number);
        ::shutdown(fd, SHUT_WR);  // the answer ends here; the client may still be reading
      });
    }
  }

  const Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::atomic<int> accepted_{0};
  std::mutex mutex_;  // guards the fields below
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
};

}  // namespace orvane::testing
