#pragma once

// The system log. Entries carry a subsystem and a category and go to the journal (sd-journal),
// or to stderr when the process has no journal. Tests install a capturing sink.
//
// Never log a token, a password or a presigned URL's query.

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::log {

enum class Level { debug, info, notice, error, fault };

struct Entry {
  std::string subsystem;
  std::string category;
  Level level = Level::notice;
  std::string message;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Entry& entry) = 0;
};

// journald when the process can reach a journal, otherwise stderr.
std::shared_ptr<Sink> makeSystemSink();

// Keeps every entry in memory for tests to read.
class CapturingSink final : public Sink {
 public:
  void write(const Entry& entry) override;
  std::vector<Entry> entries() const;
  std::vector<std::string> messages() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The process-wide sink; the system sink until replaced.
std::shared_ptr<Sink> currentSink();
void setSink(std::shared_ptr<Sink> sink);

// Routes the process's log to a capturing sink for the lifetime of the object.
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  CapturingSink& sink() { return *sink_; }

 private:
  std::shared_ptr<CapturingSink> sink_;
  std::shared_ptr<Sink> previous_;
};

class Logger {
 public:
  Logger(std::string subsystem, std::string category);

  void log(Level level, std::string_view message) const;
  void debug(std::string_view m) const { log(Level::debug, m); }
  void info(std::string_view m) const { log(Level::info, m); }
  void notice(std::string_view m) const { log(Level::notice, m); }
  void error(std::string_view m) const { log(Level::error, m); }

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

 private:
  std::string subsystem_;
  std::string category_;
};

// A caught error as a log line shows it: the exception's own text, "unknown error" for a thrown
// value that is not a std::exception, "no error" for none.
std::string errorText(const std::exception_ptr& error);

}  // namespace orvane::log
