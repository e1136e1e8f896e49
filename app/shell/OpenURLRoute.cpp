/*
 * Sorts a URL by scheme, host and path into one of four routes.
 */
#include "app/shell/OpenURLRoute.h"

namespace orvane::app {

OpenURLRoute routeOpenURL(const QUrl& url) {
  if (url.scheme() == QLatin1String(orvaneURLScheme)) {
    if (url.host() == QLatin1String("transfer-staged")) return TransferStagedURL{};
    // Only host auth with the exact path /callback counts; any other address on our scheme is
    // ignored.
    if (url.host() == QLatin1String("auth") && url.path() == QLatin1String("/callback")) return SignInCallbackURL{url};
    return IgnoredURL{};
  }
  if (url.isLocalFile()) return OpenedFile{std::filesystem::path(url.toLocalFile().toStdString())};
  return IgnoredURL{};
}

}  // namespace orvane::app
