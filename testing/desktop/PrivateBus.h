#pragma once

// A dbus-daemon of the test's own, so D-Bus tests never meet the machine's session bus. Each
// `connect` opens a separate connection to it (one for the code under test, one per fake service),
// as separate processes would. The daemon is killed when the object goes.

#include <QDBusConnection>
#include <QString>

#include <signal.h>
#include <stdio.h>
#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::test {

class PrivateBus {
 public:
  PrivateBus() {
    FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!out) throw std::runtime_error("cannot start dbus-daemon");
    char line[512];
    std::vector<std::string> lines;
    while (lines.size() < 2 && ::fgets(line, sizeof line, out)) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      lines.push_back(text);
    }
    ::pclose(out);
    if (lines.size() < 2) throw std::runtime_error("dbus-daemon gave no address");
    address_ = lines[0];
    pid_ = static_cast<pid_t>(std::stol(lines[1]));
  }
  ~PrivateBus() {
    resume();
    for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
    ::kill(pid_, SIGTERM);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

  // Stops the daemon as a bus that hangs would be, and lets it go on; every call waits meanwhile.
  void pause() { ::kill(pid_, SIGSTOP); }
  void resume() { ::kill(pid_, SIGCONT); }

  QDBusConnection connect() {
    const QString name = QString("orvane-test-bus-%1-%2").arg(pid_).arg(names_.size());
    names_.push_back(name);
    return QDBusConnection::connectToBus(QString::fromStdString(address_), name);
  }

 private:
  std::string address_;
  pid_t pid_ = 0;
  std::vector<QString> names_;
};

}  // namespace orvane::test
