/*
 * Finds the pretty host name in machine-info text, parsed line by line with shell-like unquoting.
 * The device name is the first non-empty of that name, the kernel host name and "Linux".
 */
#include "platform/desktop/DeviceName.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace orvane::desktop {
namespace {

// Quote characters are dropped and open or close quoting. A backslash takes the next character
// literally, except inside single quotes or at the very end. Example: "My \"Box\"" gives My "Box";
// 'a\b' gives a\b.
std::string unquote(std::string_view value) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
      out += value[++i];
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> prettyHostname(std::string_view machineInfo) {
  std::optional<std::string> found;
  std::size_t start = 0;
  // <= also reads a last line without a newline. When several lines set the key, the last one
  // wins.
  while (start <= machineInfo.size()) {
    auto end = machineInfo.find('\n', start);
    if (end == std::string_view::npos) end = machineInfo.size();
    const std::string_view line = trimmed(machineInfo.substr(start, end - start));
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    // The key must open the trimmed line exactly: "PRETTY_HOSTNAME = x", with spaces, is not
    // matched.
    if (line.starts_with(key)) found = unquote(line.substr(key.size()));
    start = end + 1;
  }
  return found;
}

std::string deviceName(const std::optional<std::string>& pretty, const std::string& hostName) {
  if (pretty && !pretty->empty()) return *pretty;
  if (!hostName.empty()) return hostName;
  return "Linux";
}

std::string currentDeviceName() {
  // A missing file yields empty text and so no pretty name.
  std::ifstream file("/etc/machine-info");
  std::stringstream text;
  text << file.rdbuf();
  char host[256] = {};
  // Passing one byte less keeps the zeroed last byte as a terminator even for a truncated name.
  const std::string hostName = ::gethostname(host, sizeof host - 1) == 0 ? std::string(host) : std::string();
  return deviceName(prettyHostname(text.str()), hostName);
}

}  // namespace orvane::desktop
