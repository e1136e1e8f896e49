#include "platform/url/URL.h"

#include <cctype>

namespace orvane::url {
namespace {

bool isUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelim(unsigned char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

bool isAllowed(unsigned char c, Component component) {
  switch (component) {
    case Component::queryItem:
      return isUnreserved(c);
    case Component::pathSegment:
      return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@';
    case Component::path:
      return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/';
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isSchemeChar(unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }

bool hasInvalidChar(std::string_view s) {
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7f) return true;
  }
  return false;
}

}  // namespace

std::string percentEncode(std::string_view s, Component component) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (isAllowed(c, component)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]);
    int lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string encodeQuery(const std::vector<QueryItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += '&';
    out += percentEncode(item.name, Component::queryItem);
    if (item.value) {
      out += '=';
      out += percentEncode(*item.value, Component::queryItem);
    }
  }
  return out;
}

std::optional<std::vector<QueryItem>> decodeQuery(std::string_view query) {
  std::vector<QueryItem> items;
  if (query.empty()) return items;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view part = query.substr(start, end - start);
    std::size_t eq = part.find('=');
    QueryItem item;
    auto name = percentDecode(part.substr(0, eq));
    if (!name) return std::nullopt;
    item.name = std::move(*name);
    if (eq != std::string_view::npos) {
      auto value = percentDecode(part.substr(eq + 1));
      if (!value) return std::nullopt;
      item.value = std::move(*value);
    }
    items.push_back(std::move(item));
    start = end + 1;
  }
  return items;
}

std::optional<URL> URL::parse(std::string_view text) {
  if (text.empty() || hasInvalidChar(text)) return std::nullopt;
  URL u;
  std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (unsigned char c : scheme) {
    if (!isSchemeChar(c)) return std::nullopt;
  }
  for (char c : scheme) u.scheme_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  std::string_view rest = text.substr(colon + 3);
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    u.fragment_ = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    u.query_ = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) u.path_ = std::string(rest.substr(slash));

  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    u.userInfo_ = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view hostPart = authority;
  std::string_view portPart;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    hostPart = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portPart = after.substr(1);
    }
  } else {
    std::size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos) {
      hostPart = authority.substr(0, portColon);
      portPart = authority.substr(portColon + 1);
    }
  }
  if (hostPart.empty()) return std::nullopt;
  u.host_ = std::string(hostPart);
  if (!portPart.empty()) {
    if (portPart.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : portPart) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port > 65535) return std::nullopt;
    u.port_ = port;
  }
  return u;
}

std::string URL::authority() const {
  std::string out = host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

std::string URL::origin() const {
  std::string out = scheme_ + "://";
  if (!userInfo_.empty()) out += userInfo_ + "@";
  return out + authority();
}

std::string URL::string() const {
  std::string out = origin() + path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

URL URL::withHost(std::string host) const {
  URL u = *this;
  u.host_ = std::move(host);
  return u;
}

URL URL::withPath(std::string_view unencodedPath) const {
  URL u = *this;
  u.path_ = percentEncode(unencodedPath, Component::path);
  return u;
}

URL URL::withQueryItems(const std::vector<QueryItem>& items) const {
  URL u = *this;
  if (items.empty()) {
    u.query_.reset();
  } else {
    u.query_ = encodeQuery(items);
  }
  return u;
}

URL URL::withoutQuery() const {
  URL u = *this;
  u.query_.reset();
  return u;
}

URL URL::appendingEncoded(const std::string& encoded) const {
  URL u = *this;
  if (u.path_.empty() || u.path_.back() != '/') u.path_ += '/';
  u.path_ += encoded;
  return u;
}

URL URL::appendingPath(std::string_view relativePath) const {
  while (!relativePath.empty() && relativePath.front() == '/') relativePath.remove_prefix(1);
  return appendingEncoded(percentEncode(relativePath, Component::path));
}

URL URL::appendingPathComponent(std::string_view component) const {
  return appendingEncoded(percentEncode(component, Component::pathSegment));
}

}  // namespace orvane::url
