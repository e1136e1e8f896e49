#pragma once

// Absolute URLs as components, kept percent-encoded: parsing, path components, ordered query
// items. Query names and values are encoded so that a server decodes exactly what was sent
// ("+" becomes "%2B", a space "%20").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Decodes %XX escapes; nullopt when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view s);

// "a=1&b&c=x%2By": items in order, the name alone when the value is absent.
std::string encodeQuery(const std::vector<QueryItem>& items);

// Splits an encoded query string into decoded items; nullopt when an escape is malformed.
std::optional<std::vector<QueryItem>> decodeQuery(std::string_view query);

class URL {
 public:
  // Parses an absolute URL ("scheme://[user@]host[:port][/path][?query][#fragment]").
  static std::optional<URL> parse(std::string_view text);

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  std::optional<int> port() const { return port_; }
  const std::string& path() const { return path_; }  // percent-encoded; "" or starts with "/"
  const std::optional<std::string>& query() const { return query_; }  // percent-encoded
  const std::optional<std::string>& fragment() const { return fragment_; }

  // host[:port], as sent in a Host header.
  std::string authority() const;
  // scheme://authority, without path.
  std::string origin() const;
  std::string string() const;

  URL withHost(std::string host) const;
  URL withPath(std::string_view unencodedPath) const;
  URL withQueryItems(const std::vector<QueryItem>& items) const;  // empty list: no query at all
  URL withoutQuery() const;

  // Appends a relative path; "/" separates components and a trailing "/" is kept.
  URL appendingPath(std::string_view relativePath) const;
  // Appends one component; a "/" inside it is encoded.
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
