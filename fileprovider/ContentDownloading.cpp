#include "fileprovider/ContentDownloading.h"

#include "kit/client/KitInfo.h"
#include "platform/container/Container.h"

namespace orvane::extension {

ContentDownloading sessionDownload(std::shared_ptr<http::URLSession> session) {
  return [session](const url::URL& address, std::stop_token stop) {
    const auto folder = container::createTemporaryDirectory(OrvaneIdentifiers::appGroup);
    if (!folder) throw http::URLError(http::URLError::cannotCreateFile, "no application-group container");
    http::DownloadResult result;
    try {
      result = session->download(http::Request(address), *folder, stop);
    } catch (const http::URLError& e) {
      // An answer that is not HTTP (a 1xx as the final answer among them) leaves no file.
      if (e.code != http::URLError::badServerResponse) throw;
      return DownloadedContent{-1, {}};
    }
    return DownloadedContent{result.response.statusCode > 0 ? result.response.statusCode : -1,
                             std::move(result.file)};
  };
}

}  // namespace orvane::extension
