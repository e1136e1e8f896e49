/*
 * Parses and builds URLs whose components are kept percent-encoded. parse splits the text by hand
 * into scheme, fragment, query, path, user information, host and port. It then has libcurl parse
 * the same text and keeps the result only when libcurl reports the same host and port and no zone
 * id. Each builder copies the URL and changes one component. withHost feeds the rebuilt string
 * back through parse, so a host stands only when both parsers read it back unchanged. Encoding
 * uses one allowed set per component and turns every other byte into %XX.
 */
#include "platform/url/URL.h"

#include <cctype>
#include <memory>

#include <curl/curl.h>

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
      // "&", "=" and "+" are escaped, so they cannot split or alter an item on the server side.
      return isUnreserved(c);
    case Component::pathSegment:
      // "/" is left out, so "a/b" stays one segment as "a%2Fb".
      return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@';
    case Component::path:
      return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/';
  }
  // Reached only for a value outside the enumerators; every byte is then encoded.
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
    // Refuses controls, space, DEL and every non-ASCII byte, so the text must already be encoded
    // ASCII.
    if (c <= 0x20 || c >= 0x7f) return true;
  }
  return false;
}

// "[" hex digits, ":" and "." "]": an IPv6 literal, possibly with an IPv4 tail; no zone id.
bool isBracketHost(std::string_view host) {
  // Only the character set inside the brackets is checked here; "[x]" is the shortest accepted
  // form.
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  for (unsigned char c : host.substr(1, host.size() - 2)) {
    if (!(std::isxdigit(c) || c == ':' || c == '.')) return false;
  }
  return true;
}

struct HostPort {
  std::string_view host;
  std::optional<int> port;
};

// host[:port] of an authority without user information. A ":" outside brackets always starts
// the port, so "a:1:" is a malformed port, never the host "a:1".
std::optional<HostPort> splitHostPort(std::string_view authority) {
  HostPort out;
  std::string_view portText;
  bool hasPort = false;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // Example: "[::1]:8080" gives the host "[::1]", brackets included, and the port text "8080".
    out.host = authority.substr(0, close + 1);
    if (!isBracketHost(out.host)) return std::nullopt;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      // Anything after "]" other than ":port" is refused, as in "[::1]x".
      if (after.front() != ':') return std::nullopt;
      hasPort = true;
      portText = after.substr(1);
    }
  } else {
    // Uses the first ":", so "a:1:" gives the host "a" and the port text "1:", which fails the
    // digit check.
    std::size_t portColon = authority.find(':');
    out.host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) {
      hasPort = true;
      portText = authority.substr(portColon + 1);
    }
    // A bracket anywhere but at the start is refused.
    if (out.host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  }
  if (out.host.empty()) return std::nullopt;
  if (hasPort) {
    // At most five digits keeps the int far from overflow; the largest value, 99999, then fails
    // the 65535 check. Leading zeros are read as decimal: "080" is 80.
    if (portText.empty() || portText.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : portText) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port > 65535) return std::nullopt;
    out.port = port;
  }
  return out;
}

struct CurlURLDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlURL = std::unique_ptr<CURLU, CurlURLDeleter>;

struct CurlString {
  char* text = nullptr;
  // Frees what curl_url_get allocated on every return path of the caller.
  ~CurlString() { curl_free(text); }
};

// The session hands URLs to libcurl, so libcurl's reading of the text decides where a request
// goes: it must accept the text and name the same host and port.
bool libcurlAgrees(std::string_view text, const URL& ours) {
  CurlURL handle(curl_url());
  // Failing to create the handle counts as disagreement, so parse refuses.
  if (!handle) return false;
  // Copied because curl_url_set needs a NUL-terminated string and a string_view need not end in
  // one.
  const std::string copy(text);
  // CURLU_NON_SUPPORT_SCHEME lets libcurl take schemes it has no protocol for, such as
  // "orvane-desktop".
  if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
  CurlString host;
  // Compared exactly, so any change libcurl makes to the host text refuses the URL.
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK || ours.host() != host.text) {
    return false;
  }
  CurlString zone;
  // Only CURLUE_NO_ZONEID is accepted, so any zone id refuses the URL.
  if (curl_url_get(handle.get(), CURLUPART_ZONEID, &zone.text, 0) != CURLUE_NO_ZONEID) return false;
  CurlString port;
  const CURLUcode portCode = curl_url_get(handle.get(), CURLUPART_PORT, &port.text, 0);
  // With flags 0, libcurl supplies no default port, so "no port" must match "no port".
  if (!ours.port()) return portCode == CURLUE_NO_PORT;
  return portCode == CURLUE_OK && std::to_string(*ours.port()) == port.text;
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
      // High nibble then low: a space (0x20) becomes "%20", "+" becomes "%2B", "é" (C3 A9) becomes
      // "%C3%A9", and "%" itself becomes "%25".
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

std::string pathSegment(std::string_view value) {
  // Only these exact values are refused; "..." passes as an ordinary segment.
  if (value == "." || value == "..") throw ComponentError(ComponentError::Kind::dotSegment);
  return percentEncode(value, Component::pathSegment);
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Needs two characters after "%": "a%4" is refused. Decoded bytes are not checked, and "+"
    // stays "+".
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
  bool first = true;
  for (const auto& item : items) {
    // By position, not by what is written so far: an item with an empty name writes nothing.
    if (!first) out += '&';
    first = false;
    out += percentEncode(item.name, Component::queryItem);
    // An absent value writes the name alone; an empty value writes "name=".
    if (item.value) {
      out += '=';
      out += percentEncode(*item.value, Component::queryItem);
    }
  }
  return out;
}

std::optional<std::vector<QueryItem>> decodeQuery(std::string_view query) {
  std::vector<QueryItem> items;
  // An empty query yields no items, not one item with an empty name.
  if (query.empty()) return items;
  std::size_t start = 0;
  // "<=" lets a trailing "&" yield a final empty item: "a&" gives "a" and "". The loop ends when
  // start passes the size.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view part = query.substr(start, end - start);
    // Splits at the first "=": "a=b=c" gives the name "a" and the value "b=c".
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
  // The scheme is everything before the first "://"; "://x" is refused because colon is 0.
  std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (unsigned char c : scheme) {
    if (!isSchemeChar(c)) return std::nullopt;
  }
  // Only the scheme is lower-cased; the host keeps its case.
  for (char c : scheme) u.scheme_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  std::string_view rest = text.substr(colon + 3);
  // The fragment is cut first, so a "?" after "#" belongs to it: "h/p#a?b" has no query.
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
  // The path keeps its leading "/"; with no "/", path_ stays "".
  if (slash != std::string_view::npos) u.path_ = std::string(rest.substr(slash));

  std::size_t at = authority.find('@');
  if (at != std::string_view::npos) {
    // A second "@" is refused; the user information is otherwise taken as it stands.
    if (authority.find('@', at + 1) != std::string_view::npos) return std::nullopt;
    u.userInfo_ = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  auto hostPort = splitHostPort(authority);
  if (!hostPort) return std::nullopt;
  u.host_ = std::string(hostPort->host);
  u.port_ = hostPort->port;
  // libcurl sees the whole original text, not a rebuilt one.
  if (!libcurlAgrees(text, u)) return std::nullopt;
  return u;
}

std::string URL::authority() const {
  std::string out = host_;
  // The port appears only when one was given; no default is inserted.
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

std::string URL::origin() const { return scheme_ + "://" + authority(); }

std::string URL::string() const {
  std::string out = scheme_ + "://";
  if (!userInfo_.empty()) out += userInfo_ + "@";
  out += authority() + path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

URL URL::withHost(std::string host) const {
  const bool literal = isBracketHost(host);
  if (host.empty() || hasInvalidChar(host) ||
      host.find_first_of(literal ? "@/?#" : "@/?#:[]") != std::string::npos) {
    throw ComponentError(ComponentError::Kind::notAHost);
  }
  URL u = *this;
  u.host_ = std::move(host);
  // What libcurl would read differently (an escape, a short IPv4 form) is no host either.
  auto reparsed = parse(u.string());
  // The port is compared too, because a host change must not move the URL to another port.
  if (!reparsed || reparsed->host_ != u.host_ || reparsed->port_ != u.port_) {
    throw ComponentError(ComponentError::Kind::notAHost);
  }
  return u;
}

URL URL::withPath(std::string_view unencodedPath) const {
  URL u = *this;
  u.path_ = percentEncode(unencodedPath, Component::path);
  // Example: "a/b c" becomes "/a/b%20c", and an empty path becomes "/".
  if (u.path_.empty() || u.path_.front() != '/') u.path_.insert(0, "/");
  return u;
}

URL URL::withQueryItems(const std::vector<QueryItem>& items) const {
  URL u = *this;
  if (items.empty()) {
    // Removes the query entirely rather than leaving a bare "?".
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
  // Adds a separator only when the path does not already end in "/": "/api" and "/api/" both
  // become "/api/v1". An empty path becomes "/" first.
  if (u.path_.empty() || u.path_.back() != '/') u.path_ += '/';
  u.path_ += encoded;
  return u;
}

URL URL::appendingPath(std::string_view relativePath) const {
  while (!relativePath.empty() && relativePath.front() == '/') relativePath.remove_prefix(1);
  // Leading slashes were stripped, so "/x" goes under the current path instead of producing "//x".
  return appendingEncoded(percentEncode(relativePath, Component::path));
}

URL URL::appendingPathComponent(std::string_view component) const {
  // ComponentError from pathSegment propagates to the caller.
  return appendingEncoded(pathSegment(component));
}

}  // namespace orvane::url
