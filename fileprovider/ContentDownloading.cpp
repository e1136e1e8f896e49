#include "fileprovider/ContentDownloading.h"

#include "fileprovider/OverlappedDigest.h"
#include "kit/client/KitInfo.h"
#include "platform/container/Container.h"
#include "platform/crypto/Crypto.h"

namespace orvane::extension {

ContentDownloading sessionDownload(std::shared_ptr<http::URLSession> session) {
  return [session](const url::URL& address, std::stop_token stop) {
    const auto folder = container::createTemporaryDirectory(OrvaneIdentifiers::appGroup);
    if (!folder) throw http::URLError(http::URLError::cannotCreateFile, "no application-group container");
    OverlappedDigest digest;
    http::Request request(address);
    // The session hands over the final answer's decoded bytes only, which are the file's bytes.
    request.onBodyChunk = [&digest](std::span<const std::byte> bytes) { digest.update(bytes); };
    http::DownloadResult result;
    try {
      result = session->download(request, *folder, stop);
    } catch (const http::URLError& e) {
      // An answer that is not HTTP (a 1xx as the final answer among them) leaves no file.
      if (e.code != http::URLError::badServerResponse) throw;
      return DownloadedContent{-1, {}, std::nullopt};
    }
    DownloadedContent content{result.response.statusCode > 0 ? result.response.statusCode : -1,
                              std::move(result.file), std::nullopt};
    // The file is the caller's by now, so a digest that fails is left for the caller to take.
    try {
      content.sha256 = digest.finishHex();
    } catch (const crypto::CryptoError&) {
    }
    return content;
  };
}

}  // namespace orvane::extension
