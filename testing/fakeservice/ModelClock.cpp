#include "testing/fakeservice/ModelClock.h"

#include <cstdio>

namespace orvane::testing {

std::string ModelClock::tick() {
  using namespace std::chrono;
  now_ += milliseconds{1};
  const auto day = floor<days>(now_);
  const year_month_day date{day};
  const hh_mm_ss time{now_ - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

}  // namespace orvane::testing
