/*
 * Stores the feed's events in order and turns positions into cursor strings and back. A cursor
 * carries the epoch it was made in, and positionOf accepts it only while that epoch is current and
 * the position is within the feed. read returns a slice from that position together with the
 * cursor after the slice.
 */
#include "testing/fakeservice/ChangeFeed.h"

#include <algorithm>
#include <charconv>

namespace orvane::testing {
namespace {

// Digits only: from_chars alone would take a sign or stop early.
template <class Number>
std::optional<Number> parseDigits(std::string_view text) {
  // Empty text and text such as "-1", "+3" or "1a" are rejected here.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for Number makes from_chars report result_out_of_range, which gives
  // nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void ChangeFeed::append(FeedEvent event) { events_.push_back(std::move(event)); }

std::string ChangeFeed::endCursor() const { return cursorAt(events_.size()); }

// "c<epoch>-<position>"
std::string ChangeFeed::cursorAt(std::size_t position) const {
  // For example, epoch 1 and position 3 give "c1-3".
  return "c" + std::to_string(epoch_) + "-" + std::to_string(position);
}

std::optional<std::size_t> ChangeFeed::positionOf(std::string_view cursor) const {
  if (!cursor.starts_with('c')) return std::nullopt;
  cursor.remove_prefix(1);
  const auto dash = cursor.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto epoch = parseDigits<std::uint64_t>(cursor.substr(0, dash));
  auto position = parseDigits<std::size_t>(cursor.substr(dash + 1));
  // A position equal to the number of events is accepted: it is the end cursor, and reading from
  // it gives an empty page.
  if (!epoch || !position || *epoch != epoch_ || *position > events_.size()) return std::nullopt;
  return position;
}

std::optional<FeedPage> ChangeFeed::read(std::string_view cursor, std::size_t limit) const {
  auto start = positionOf(cursor);
  if (!start) return std::nullopt;
  // With 5 events, start 3 and limit 10, end is 5: the page holds events 3 and 4, nextCursor is
  // "c1-5" in epoch 1, and hasMore is false.
  const std::size_t end = std::min(events_.size(), *start + limit);
  FeedPage page;
  page.events.assign(events_.begin() + static_cast<std::ptrdiff_t>(*start),
                     events_.begin() + static_cast<std::ptrdiff_t>(end));
  page.nextCursor = cursorAt(end);
  page.hasMore = end < events_.size();
  return page;
}

// The events stay; only the epoch changes, so every old cursor now fails the epoch check in
// positionOf.
void ChangeFeed::expireAllCursors() { ++epoch_; }

}  // namespace orvane::testing
