#pragma once

// The panel benchmarks measure in a child: the program runs itself again (`self --child mode`),
// so that each measurement starts from a fresh process, and reads what the child printed.

#include <QGuiApplication>
#include <QQuickWindow>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::bench {

// orvaneHome, when given, is the child's ORVANE_HOME. Absent when the child could not be started.
std::optional<std::string> childOutput(const char* self, const char* mode, const char* orvaneHome = nullptr);

// The monotonic clock in nanoseconds, comparable between the parent and its child.
std::int64_t monotonicNs();
// This process's resident memory in kB; -1 when unknown.
long residentKB();

// The middle value of the runs' figures (the upper middle of an even count).
double median(std::vector<double> values);

// In the child: after the window's first frame prints "frame <monotonicNs>", then after 5 s idle
// "rss <kB>", and quits the application.
void reportFirstFrame(QQuickWindow& window, QGuiApplication& app);
// In the child: the baseline, a bare Qt Quick window of the panel's size.
int runBareWindow(int argc, char** argv);

}  // namespace orvane::bench
