/*
 * Turns a service name into the name the mount shows. shownComponent makes it one path component,
 * and numberedName and isShownFormOf agree through answerNumberAt on where " (n)" sits.
 * answeredName keeps a current shown name that fits, or else probes numbered candidates against
 * taken().
 */
#include "platform/fileprovider/host/AnswerNames.h"

#include <charconv>

namespace orvane::fileprovider::host {
namespace {

constexpr std::string_view answerDivisionSlash = "\u2215";
constexpr std::string_view answerSymbolForNull = "\u2400";

// Where " (n)" goes: before the last dot, unless the dot opens or ends the name.
std::size_t answerNumberAt(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "a.txt" gives 1 and "a.b.c" gives 3. ".env" (dot first) and "a." (dot last) give the full
  // length, so the number goes at the end.
  return dot != std::string_view::npos && dot != 0 && dot + 1 < name.size() ? dot : name.size();
}

}  // namespace

std::string shownComponent(std::string_view serviceName) {
  std::string out;
  out.reserve(serviceName.size());
  // Works byte by byte; other bytes are copied unchanged.
  for (char c : serviceName) {
    if (c == '/') {
      out.append(answerDivisionSlash);
    } else if (c == '\0') {
      out.append(answerSymbolForNull);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string numberedName(std::string_view name, int n) {
  const std::size_t at = answerNumberAt(name);
  return std::string(name.substr(0, at)) + " (" + std::to_string(n) + ")" + std::string(name.substr(at));
}

bool isShownFormOf(std::string_view shown, std::string_view base) {
  if (shown == base) return true;
  const std::size_t at = answerNumberAt(base);
  const std::string_view stem = base.substr(0, at), extension = base.substr(at);
  // " (n)" adds at least four characters, which also keeps digits below from being empty.
  if (shown.size() < base.size() + 4 || !shown.starts_with(stem) || !shown.ends_with(extension)) return false;
  const std::string_view middle = shown.substr(stem.size(), shown.size() - stem.size() - extension.size());
  if (!middle.starts_with(" (") || !middle.ends_with(")")) return false;
  const std::string_view digits = middle.substr(2, middle.size() - 3);
  int n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Only plain decimals from 2 up, without a leading zero and within int, match. For base "a.txt",
  // "a (2).txt" and "a (12).txt" match, but "a (1).txt", "a (02).txt" and "a (-3).txt" do not.
  return error == std::errc() && end == digits.data() + digits.size() && n >= 2 && digits.front() != '0';
}

std::string answeredName(std::string_view serviceName, std::string_view current,
                         const std::function<bool(const std::string&)>& taken) {
  const std::string base = shownComponent(serviceName);
  if (!current.empty() && isShownFormOf(current, base)) return std::string(current);
  std::string candidate = base;
  // With "a.txt" and "a (2).txt" taken, the answer is "a (3).txt".
  for (int n = 2; taken(candidate); ++n) candidate = numberedName(base, n);
  return candidate;
}

}  // namespace orvane::fileprovider::host
