/*
 * Opens web pages through a Launcher, QDesktopServices by default, but only valid http or https
 * URLs with a host; a refused URL or a launch that fails is logged and returns false.
 */
#include "platform/desktop/BrowserOpener.h"

#include <QDesktopServices>

#include "platform/log/Log.h"

namespace orvane::desktop {
namespace {
const log::Logger& browserLog() {
  static const log::Logger instance("app.orvane.desktop", "browser");
  return instance;
}
}  // namespace

BrowserOpener::BrowserOpener() : BrowserOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

BrowserOpener::BrowserOpener(Launcher launcher) : launcher_(std::move(launcher)) {}

bool BrowserOpener::open(const QUrl& url) const {
  const QString scheme = url.scheme().toLower();
  // The scheme is lowered first, so "HTTPS" passes while "file" or "mailto" is refused.
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    // Only the scheme is logged, never the rest of the URL.
    browserLog().error("orvane: refused to open a web page with scheme \"" + scheme.toStdString() + "\"");
    return false;
  }
  if (launcher_(url)) return true;
  browserLog().error("orvane: the browser did not start for a page on " + url.host().toStdString());
  return false;
}

}  // namespace orvane::desktop
