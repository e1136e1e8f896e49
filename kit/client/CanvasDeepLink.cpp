#include "kit/client/CanvasDeepLink.h"

#include <cctype>
#include <string>

namespace orvane::CanvasDeepLink {
namespace {

bool isDNSLabel(std::string_view s) {
  if (s.empty() || s.size() > 63 || s.front() == '-' || s.back() == '-') return false;
  for (unsigned char c : s) {
    if (!(std::isalnum(c) || c == '-')) return false;
  }
  return true;
}

std::optional<url::URL> itemLink(const url::URL& webBaseURL, std::string_view username, std::string_view workspaceId,
                                 std::string_view queryName, std::string_view itemId) {
  if (itemId.empty()) return std::nullopt;
  auto page = workspaceURL(webBaseURL, username, workspaceId);
  if (!page) return std::nullopt;
  return page->withQueryItems({{std::string(queryName), std::string(itemId)}});
}

// An address has no subdomains: "demo.127.0.0.1" names nothing, and "[::1]" takes no label. A
// parsed URL holds an IPv4 host only in its dotted-decimal form (libcurl's reading of any other
// form differs, so parsing refuses it).
bool isIPv4Literal(std::string_view host) {
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

bool isIPLiteral(std::string_view host) { return host.starts_with('[') || isIPv4Literal(host); }

}  // namespace

std::optional<url::URL> subdomainHost(const url::URL& webBaseURL, std::string_view quivelUsername) {
  if (!isDNSLabel(quivelUsername)) return std::nullopt;
  const std::string host = webBaseURL.host();
  if (host.empty() || isIPLiteral(host)) return std::nullopt;
  try {
    return webBaseURL.withHost(std::string(quivelUsername) + "." + host);
  } catch (const url::ComponentError&) {
    return std::nullopt;  // callers fall back to the plain web address
  }
}

std::optional<url::URL> workspaceURL(const url::URL& webBaseURL, std::string_view quivelUsername,
                                     std::string_view workspaceId) {
  if (workspaceId.empty()) return std::nullopt;
  auto host = subdomainHost(webBaseURL, quivelUsername);
  if (!host) return std::nullopt;
  try {
    return host->withPath("").appendingPathComponent(workspaceId);
  } catch (const url::ComponentError&) {
    return std::nullopt;  // "." or "..": the link would lead to another page
  }
}

std::optional<url::URL> folderURL(const url::URL& webBaseURL, std::string_view quivelUsername,
                                  std::string_view workspaceId, std::string_view folderId) {
  return itemLink(webBaseURL, quivelUsername, workspaceId, "folder", folderId);
}

std::optional<url::URL> memberURL(const url::URL& webBaseURL, std::string_view quivelUsername,
                                  std::string_view workspaceId, std::string_view fileId) {
  return itemLink(webBaseURL, quivelUsername, workspaceId, "file", fileId);
}

}  // namespace orvane::CanvasDeepLink
