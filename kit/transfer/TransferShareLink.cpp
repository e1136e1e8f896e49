#include "kit/transfer/TransferShareLink.h"

#include "kit/client/CanvasDeepLink.h"

namespace orvane::TransferShareLink {

url::URL url(std::string_view transferId, const url::URL& webBaseURL, std::string_view quivelUsername) {
  // The user name becomes a host label only when it is a DNS label; anything else could point
  // the link at another host.
  if (auto host = CanvasDeepLink::subdomainHost(webBaseURL, quivelUsername)) {
    return host->withPath("/download").appendingPathComponent(transferId);
  }
  return webBaseURL.appendingPathComponent("download").appendingPathComponent(transferId);
}

}  // namespace orvane::TransferShareLink
