#pragma once

// Addresses on a quivel's own web host: the service's web host with the quivel's username as
// an extra first label.

#include <optional>
#include <string_view>

#include "platform/url/URL.h"

namespace orvane::CanvasDeepLink {

// A username must be a DNS label (letters, digits and inner hyphens, 1 to 63 characters);
// anything else gives no address, so a username can never point a link at another host. A web
// address whose host is an IP address (IPv4 or IPv6) has no subdomains and gives none either.
// Throws nothing.
std::optional<url::URL> subdomainHost(const url::URL& webBaseURL, std::string_view quivelUsername);

// No address for an empty workspace id, nor for "." or "..", which would name another page.
std::optional<url::URL> workspaceURL(const url::URL& webBaseURL, std::string_view quivelUsername,
                                     std::string_view workspaceId);

std::optional<url::URL> folderURL(const url::URL& webBaseURL, std::string_view quivelUsername,
                                  std::string_view workspaceId, std::string_view folderId);

std::optional<url::URL> memberURL(const url::URL& webBaseURL, std::string_view quivelUsername,
                                  std::string_view workspaceId, std::string_view fileId);

}  // namespace orvane::CanvasDeepLink
