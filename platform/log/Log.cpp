/*
 * Routes log entries through one process-wide sink slot, which defaults to the journal when its
 * socket exists and to stderr otherwise. Logger builds an Entry and hands it to whichever sink is
 * current at the moment of the call. setSink swaps the shared_ptr under the slot mutex, so a
 * writer still holding the old sink keeps it alive until its write ends. ScopedCapture saves the
 * current sink, installs a capturing one and restores the saved sink on destruction, so nested
 * captures must end in reverse order.
 */
#include "platform/log/Log.h"

#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cstdio>
#include <sys/stat.h>

namespace orvane::log {
namespace {

// The journal takes these syslog values as PRIORITY; the return after the switch covers values
// outside the enum.
int syslogPriority(Level level) {
  switch (level) {
    case Level::debug: return LOG_DEBUG;
    case Level::info: return LOG_INFO;
    case Level::notice: return LOG_NOTICE;
    case Level::error: return LOG_ERR;
    case Level::fault: return LOG_CRIT;
  }
  return LOG_NOTICE;
}

const char* levelName(Level level) {
  switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::notice: return "notice";
    case Level::error: return "error";
    case Level::fault: return "fault";
  }
  return "notice";
}

class JournalSink final : public Sink {
 public:
  void write(const Entry& e) override {
    // Message text is passed through %s, so a % inside it is never read as a format.
    sd_journal_send("MESSAGE=%s", e.message.c_str(), "PRIORITY=%d", syslogPriority(e.level),
                    "ORVANE_SUBSYSTEM=%s", e.subsystem.c_str(), "ORVANE_CATEGORY=%s", e.category.c_str(),
                    nullptr);
  }
};

class StderrSink final : public Sink {
 public:
  void write(const Entry& e) override {
    // The lock keeps concurrent writes from interleaving within a line.
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "[%s:%s] %s %s\n", e.subsystem.c_str(), e.category.c_str(), levelName(e.level),
                 e.message.c_str());
  }

 private:
  std::mutex mutex_;
};

bool journalReachable() {
  struct stat st{};
  // Only checks that the path exists and is a socket; nothing connects to it here.
  return ::stat("/run/systemd/journal/socket", &st) == 0 && S_ISSOCK(st.st_mode);
}

struct SinkSlot {
  std::mutex mutex;
  // This initializer runs once, when slot() first builds its static instance.
  std::shared_ptr<Sink> sink = makeSystemSink();
};

SinkSlot& slot() {
  static SinkSlot instance;
  return instance;
}

}  // namespace

std::shared_ptr<Sink> makeSystemSink() {
  if (journalReachable()) return std::make_shared<JournalSink>();
  return std::make_shared<StderrSink>();
}

void CapturingSink::write(const Entry& entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
}

std::vector<Entry> CapturingSink::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> CapturingSink::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.message);
  return out;
}

void CapturingSink::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::shared_ptr<Sink> currentSink() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.sink;
}

void setSink(std::shared_ptr<Sink> sink) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

ScopedCapture::ScopedCapture() : sink_(std::make_shared<CapturingSink>()), previous_(currentSink()) {
  setSink(sink_);
}

ScopedCapture::~ScopedCapture() { setSink(previous_); }

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::log(Level level, std::string_view message) const {
  // The sink is copied out under the lock and written outside it, so a slow sink does not hold up
  // setSink.
  currentSink()->write(Entry{subsystem_, category_, level, std::string(message)});
}

std::string errorText(const std::exception_ptr& error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace orvane::log
