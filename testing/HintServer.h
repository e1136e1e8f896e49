#pragma once

// The real Socket.IO server of the hint-channel tests (testing/hintserver/hint_server.py), run
// with QProcess on 127.0.0.1, port 0. It reports every upgrade request (path, query, headers),
// every join and every leave; commands go to it as JSON lines and each returns once the server
// has carried it out. Reading its output needs the Qt event loop: the waits spin it, bounded.
//
// Main thread only.

#include <QProcess>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/json/JSON.h"
#include "platform/url/URL.h"
#include "testing/QtEventLoop.h"

namespace orvane::test {

class HintServer {
 public:
  struct Handshake {
    std::string path;
    json::Value query;    // name -> value
    json::Value headers;  // as the server received them
    std::optional<std::string> header(const std::string& name) const {
      for (const auto& [key, value] : headers.items())
        if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
          return value.get<std::string>();
      return std::nullopt;
    }
  };

  // Engine.IO ping timing, in seconds.
  explicit HintServer(double pingInterval = 25, double pingTimeout = 20) {
    qtApplication();
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    process_.start(QStringLiteral(ORVANE_HINT_SERVER_PYTHON),
                   {QStringLiteral(ORVANE_HINT_SERVER_SCRIPT), QString::number(pingInterval), QString::number(pingTimeout)});
    if (!spinUntil([this] { return port_ != 0 || process_.state() == QProcess::NotRunning; }) || port_ == 0)
      throw std::runtime_error("hint server did not start");
  }
  ~HintServer() {
    if (process_.state() == QProcess::Running) {
      send(R"({"cmd":"stop"})");
      if (!process_.waitForFinished(5000)) process_.kill();
    }
    process_.waitForFinished(5000);
  }
  HintServer(const HintServer&) = delete;
  HintServer& operator=(const HintServer&) = delete;

  int port() const { return port_; }
  url::URL baseURL() const { return *url::URL::parse("http://127.0.0.1:" + std::to_string(port_) + "/api"); }

  void emitEvent(const std::string& quivelId, const std::string& event, const json::Value& items) {
    command({{"cmd", "emit"}, {"quivelId", quivelId}, {"event", event}, {"items", items}});
  }
  void refuseJoins(bool on) { command({{"cmd", "refuse"}, {"on", on}}); }
  // Upgrades without "Authorization: Bearer <token>" get 401; none lets every upgrade in.
  void requireToken(const std::optional<std::string>& token) {
    command({{"cmd", "requireToken"}, {"token", token ? json::Value(*token) : json::Value(nullptr)}});
  }
  void disconnectAll() { command({{"cmd", "disconnectAll"}}); }

  const std::vector<Handshake>& handshakes() const { return handshakes_; }
  int joins() const { return joins_; }
  int leaves() const { return leaves_; }
  int connected() const { return joins_ - leaves_; }

  // Spins the event loop until `done` holds; false after the guard's limit.
  bool waitFor(const std::function<bool()>& done) { return spinUntil(done); }

 private:
  void command(const json::Value& cmd) {
    const int before = done_;
    send(json::serialize(cmd));
    if (!spinUntil([&] { return done_ > before; })) throw std::runtime_error("hint server did not answer");
  }
  void send(const std::string& line) {
    process_.write(QByteArray::fromStdString(line + "\n"));
    process_.waitForBytesWritten(5000);
  }
  void readLines() {
    while (process_.canReadLine()) {
      const auto line = process_.readLine().trimmed().toStdString();
      if (line.empty()) continue;
      const json::Value v = json::parse(line);
      if (v.contains("port")) {
        port_ = v["port"].get<int>();
      } else if (v.contains("handshake")) {
        const auto& h = v["handshake"];
        handshakes_.push_back({h["path"].get<std::string>(), h["query"], h["headers"]});
      } else if (v.contains("connect")) {
        ++joins_;
      } else if (v.contains("disconnect")) {
        ++leaves_;
      } else if (v.contains("done")) {
        ++done_;
      }
    }
  }

  QProcess process_;
  int port_ = 0;
  int done_ = 0;
  int joins_ = 0;
  int leaves_ = 0;
  std::vector<Handshake> handshakes_;
};

}  // namespace orvane::test
