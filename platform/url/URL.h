#pragma once

// Absolute URLs as components, kept percent-encoded: parsing, path components, ordered query
// items. Query names and values are encoded so that a server decodes exactly what was sent
// ("+" becomes "%2B", a space "%20").
//
// A URL names the host and port that libcurl connects to: `parse` refuses any text that libcurl
// reads otherwise, and no builder can move a URL to another host, port or path level (they throw
// ComponentError). The user information is kept for `string()` only; `origin()` leaves it out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/ComponentError.h"

namespace orvane::url {

struct QueryItem {
  std::string name;
  std::optional<std::string> value;
  friend bool operator==(const QueryItem&, const QueryItem&) = default;
};

enum class Component {
  pathSegment,  // one segment: unreserved, sub-delims, ":" and "@"; "/" is encoded
  path,         // as pathSegment, with "/" kept as the separator
  queryItem,    // unreserved characters only
};

std::string percentEncode(std::string_view s, Component component);

// One path segment of a value from outside (an id): encoded as Component::pathSegment. "." and
// ".." are refused with ComponentError::Kind::dotSegment: libcurl and servers remove dot segments,
// so they would reach another route. Every id that becomes a segment goes through here.
std::string pathSegment(std::string_view value);

// Decodes %XX escapes; nullopt when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view s);

// "a=1&b&c=x%2By": items in order, the name alone when the value is absent.
std::string encodeQuery(const std::vector<QueryItem>& items);

// Splits an encoded query string into decoded items; nullopt when an escape is malformed.
std::optional<std::vector<QueryItem>> decodeQuery(std::string_view query);

class URL {
 public:
  // Parses an absolute URL ("scheme://[user@]host[:port][/path][?query][#fragment]"). Refused:
  // a ":" in a host outside an IPv6 literal, an empty port, a second "@" in the authority, a
  // malformed bracket host, and any text for which libcurl's parser gives another host or port.
  static std::optional<URL> parse(std::string_view text);

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  std::optional<int> port() const { return port_; }
  const std::string& path() const { return path_; }  // percent-encoded; "" or starts with "/"
  const std::optional<std::string>& query() const { return query_; }  // percent-encoded
  const std::optional<std::string>& fragment() const { return fragment_; }

  // host[:port], as sent in a Host header.
  std::string authority() const;
  // scheme://authority, without user information or path.
  std::string origin() const;
  std::string string() const;

  // Throws ComponentError::Kind::notAHost for a value that is not a host of its own: empty, or
  // holding "@", "/", ":" (outside an IPv6 literal), a space or what a parse reads otherwise.
  URL withHost(std::string host) const;
  // Always a path: a missing leading "/" is added, so the text cannot reach the authority.
  URL withPath(std::string_view unencodedPath) const;
  URL withQueryItems(const std::vector<QueryItem>& items) const;  // empty list: no query at all
  URL withoutQuery() const;

  // Appends a relative path; "/" separates components and a trailing "/" is kept.
  URL appendingPath(std::string_view relativePath) const;
  // Appends one component through pathSegment(): a "/" inside it is encoded; "." and ".." throw.
  URL appendingPathComponent(std::string_view component) const;

  friend bool operator==(const URL& a, const URL& b) { return a.string() == b.string(); }

 private:
  URL appendingEncoded(const std::string& encoded) const;

  std::string scheme_;
  std::string userInfo_;
  std::string host_;
  std::optional<int> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace orvane::url
