/*
 * Turns the model's logical time into stamps: advance moves the clock on, optionally catching up
 * with the wall clock, and tick formats the new instant with isoText.
 */
#include "testing/fakeservice/ModelClock.h"

#include <algorithm>
#include <cstdio>

namespace orvane::testing {

std::string isoText(ModelTime time) {
  using namespace std::chrono;
  const auto day = floor<days>(time);
  const year_month_day date{day};
  // The time since midnight split into fields; subseconds are milliseconds here, so %03d prints,
  // for example, the ".001" of 09:00:00.001.
  const hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string ModelClock::tick() { return isoText(advance()); }

ModelTime ModelClock::advance() {
  using namespace std::chrono;
  now_ += milliseconds{1};
  // The 1 ms step comes first, so a wall clock behind the model still leaves each stamp 1 ms after
  // the last.
  if (followsWallClock_) now_ = std::max(now_, floor<milliseconds>(system_clock::now()));
  return now_;
}

void ModelClock::followWallClock() { followsWallClock_ = true; }

}  // namespace orvane::testing
