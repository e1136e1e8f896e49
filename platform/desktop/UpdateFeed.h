#pragma once

// Reads the update feed: one JSON object {"version": "1.4.2", "url": "https://..."} naming the
// newest release and where to get it. Main thread; the answer comes back on it. A fetch that is
// still running when the feed is destroyed never answers.

#include <QNetworkAccessManager>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace orvane::desktop {

struct UpdateInfo {
  std::string version;
  std::string url;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// Why a fetch gave no UpdateInfo, for the user and the log.
struct UpdateFeedFailure {
  std::string reason;
};

class UpdateFeed final : public QObject {
  Q_OBJECT

 public:
  using Completion = std::function<void(std::variant<UpdateInfo, UpdateFeedFailure> result)>;

  explicit UpdateFeed(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void fetch(const std::string& feedURL, Completion completion);

  // The feed's body as UpdateInfo: both keys present and strings, the version dotted numbers.
  static std::optional<UpdateInfo> decode(const QByteArray& body);

 private:
  QNetworkAccessManager network_;
  const std::chrono::milliseconds timeout_;
};

// Dotted decimal versions ("1.10.2"): true when candidate is later than current. Missing
// components count as 0 ("1.2" is "1.2.0"). Anything that is not dotted numbers is never newer.
bool isNewerVersion(const std::string& candidate, const std::string& current);

}  // namespace orvane::desktop
