/*
 * Turns a .ocanvas or .olink file into what opening it does. readPlaceholder checks the extension,
 * reads at most maxPlaceholderBytes through readSmallRegularFile and parses a JSON object; a
 * "type" of "link" goes to openLink, and anything else goes to openCanvas. Every OpenWebPage built
 * here has passed webAddress. A canvas with both ids becomes CanvasPageWanted holding its
 * fallback, which canvasAction returns when the lookup finds no page.
 */
#include "app/shell/PlaceholderFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/url/URL.h"

namespace orvane::app {
namespace {

std::string lowercase(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127, which a plain char
  // could pass as negative.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::optional<std::string> stringMember(const json::Value& payload, const char* key) {
  auto it = payload.find(key);
  // A missing key and a non-string value both give nullopt, so {"url": 5} reads as no url at all.
  if (it == payload.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

PlaceholderAction openLink(const json::Value& payload, const std::string& fileName) {
  if (auto text = stringMember(payload, "externalUrl")) {
    if (auto address = webAddress(*text)) return OpenWebPage{*address};
  }
  return ShowAlert{"Can't open this link", fileName + " doesn't point to a web (http or https) address."};
}

PlaceholderAction canvasFallback(const json::Value& payload, const std::string& fileName) {
  // The fallback is whatever the file says, so it opens only as a web page.
  if (auto text = stringMember(payload, "url")) {
    if (auto address = webAddress(*text)) return OpenWebPage{*address};
  }
  return LogOnly{"orvane placeholder: no routing URL in " + fileName};
}

PlaceholderRead openCanvas(const json::Value& payload, const std::string& fileName) {
  auto fileId = stringMember(payload, "fileId");
  auto quivelId = stringMember(payload, "quivelId");
  PlaceholderAction fallback = canvasFallback(payload, fileName);
  if (fileId && quivelId) return CanvasPageWanted{*fileId, *quivelId, std::move(fallback)};
  return fallback;
}

}  // namespace

std::optional<std::string> readSmallRegularFile(const std::filesystem::path& file, std::size_t maxBytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info {};
  // The size is checked before anything is read, so a file that is too large costs no buffer. The
  // buffer holds one byte more than maxBytes, and that extra byte is what lets a file that grows
  // after fstat be seen.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) <= maxBytes) {
    std::string buffer(maxBytes + 1, '\0');
    std::size_t used = 0;
    bool failed = false;
    while (used < buffer.size()) {
      const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
      // EINTR retries the read. Any other error ends the loop as a failure, and 0 (end of file)
      // ends it normally.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      used += static_cast<std::size_t>(n);
    }
    // A file that grew past the limit while being read counts as too large.
    if (!failed && used <= maxBytes) bytes = buffer.substr(0, used);
  }
  ::close(fd);
  return bytes;
}

std::optional<std::string> webAddress(const std::string& text) {
  auto parsed = url::URL::parse(text);
  if (!parsed) return std::nullopt;
  const std::string scheme = lowercase(parsed->scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // The text is returned as given, not rebuilt from the parse, so an address with an upper-case
  // scheme passes unchanged.
  return text;
}

PlaceholderRead readPlaceholder(const std::filesystem::path& file) {
  std::string extension = lowercase(file.extension().string());
  if (extension != ".ocanvas" && extension != ".olink") return NotAPlaceholder{};
  const std::string fileName = file.filename().string();
  const LogOnly unreadable{"orvane placeholder: unreadable payload in " + fileName};

  auto bytes = readSmallRegularFile(file, maxPlaceholderBytes);
  // A missing file, a FIFO, a directory and a file over the limit all give the same unreadable log
  // line.
  if (!bytes) return unreadable;
  json::Value payload;
  try {
    payload = json::parse(*bytes);
  } catch (const std::exception&) {
    return unreadable;
  }
  if (!payload.is_object()) return unreadable;
  if (stringMember(payload, "type") == "link") return openLink(payload, fileName);
  return openCanvas(payload, fileName);
}

PlaceholderAction canvasAction(const CanvasPageWanted& wanted, const std::optional<std::string>& page) {
  if (page) return OpenWebPage{*page};
  return wanted.fallback;
}

}  // namespace orvane::app
