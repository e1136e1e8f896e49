/*
 * Maps the user's answer to a notification onto an effect, reading only its userInfo keys: a
 * conflict link opens in the browser, and the Transfer actions copy the share link, open the
 * manage page or open the share link.
 */
#include "app/shell/NotificationResponses.h"

#include <optional>
#include <string>

#include "app/shell/NotificationTexts.h"
#include "app/shell/PlaceholderFile.h"

namespace orvane::app {
namespace {

// A missing key yields none, which each caller treats as nothing to do.
std::optional<std::string> entry(const desktop::NotificationUserInfo& info, const char* key) {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  return it->second;
}

void openIfWeb(const std::optional<std::string>& text, const desktop::BrowserOpener& browser) {
  if (!text) return;
  // webAddress decides what may be opened; text it rejects is dropped without a word.
  if (auto address = webAddress(*text)) browser.open(QUrl(QString::fromStdString(*address)));
}

}  // namespace

void handleNotificationResponse(const desktop::NotificationResponse& response, const desktop::BrowserOpener& browser,
                                desktop::Clipboard& clipboard) {
  // A conflict's link wins whatever the action.
  if (auto conflictLink = entry(response.userInfo, notification::urlKey)) {
    openIfWeb(conflictLink, browser);
    return;
  }
  const auto share = entry(response.userInfo, notification::shareURLKey);
  if (response.action == notification::copyAgainAction) {
    if (share) clipboard.setText(*share);
  } else if (response.action == notification::manageAction) {
    openIfWeb(entry(response.userInfo, notification::manageURLKey), browser);
  } else if (response.action == notification::openLinkAction ||
             response.action == desktop::NotificationCenter::defaultAction) {
    // A plain click on a Transfer-ready notification opens the share link, the same as "Open
    // link"; any other action does nothing.
    openIfWeb(share, browser);
  }
}

}  // namespace orvane::app
