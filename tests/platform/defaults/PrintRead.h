/*
 * Lets GoogleTest print Read<T> and ReadStatus, found through argument-dependent lookup, so a
 * failed comparison shows absent, wrongType or the held value.
 */
#pragma once

// Readable failure messages for typed reads.

#include <gtest/gtest.h>

#include <ostream>

#include "platform/defaults/UserDefaults.h"

namespace orvane::defaults {

template <class T>
void PrintTo(const Read<T>& read, std::ostream* out) {
  switch (read.status) {
    case ReadStatus::absent: *out << "absent"; return;
    case ReadStatus::wrongType: *out << "wrongType"; return;
    case ReadStatus::value: *out << "value " << ::testing::PrintToString(read.value); return;
  }
}

inline void PrintTo(ReadStatus status, std::ostream* out) {
  PrintTo(Read<bool>{status, std::nullopt}, out);
}

}  // namespace orvane::defaults
