/*
 * Fetches the update feed over the network, checks its size and JSON shape, and hands the result
 * to a completion; it also compares dotted version strings. fetch sends a GET through the feed's
 * own QNetworkAccessManager and aborts once the body grows past the cap. When it finishes, fetch
 * passes on either the decoded UpdateInfo or a failure reason. decode and isNewerVersion share one
 * parser, so any version decode accepts is one isNewerVersion can compare.
 */
#include "platform/desktop/UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>

#include <vector>

namespace orvane::desktop {
namespace {

constexpr qint64 maxFeedBytes = 64 * 1024;

// Splits "1.10.2" into {1, 10, 2}. The loop runs one past the end so the last component is closed
// like the others. An empty component ("", "1..2", "1.") or any non-digit gives nullopt, and the
// nine-digit cap keeps stoul in range.
std::optional<std::vector<unsigned long>> components(const std::string& version) {
  std::vector<unsigned long> parts;
  std::string current;
  for (std::size_t i = 0; i <= version.size(); ++i) {
    if (i == version.size() || version[i] == '.') {
      if (current.empty() || current.size() > 9) return std::nullopt;
      parts.push_back(std::stoul(current));
      current.clear();
    } else if (version[i] >= '0' && version[i] <= '9') {
      current += version[i];
    } else {
      return std::nullopt;
    }
  }
  return parts;
}

}  // namespace

bool isNewerVersion(const std::string& candidate, const std::string& current) {
  auto a = components(candidate);
  auto b = components(current);
  if (!a || !b) return false;
  // Pads the shorter list with zeros, so vector comparison runs over equal lengths: "1.2" against
  // "1.1.9" becomes {1,2,0} against {1,1,9}, where 2 > 1 decides. "1.2" against "1.2.0" is equal,
  // so the result is false.
  const std::size_t n = std::max(a->size(), b->size());
  a->resize(n, 0);
  b->resize(n, 0);
  return *a > *b;
}

UpdateFeed::UpdateFeed(std::chrono::milliseconds timeout) : timeout_(timeout) {}

std::optional<UpdateInfo> UpdateFeed::decode(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const auto version = object.value("version");
  const auto url = object.value("url");
  if (!version.isString() || !url.isString()) return std::nullopt;
  UpdateInfo info{version.toString().toStdString(), url.toString().toStdString()};
  if (!components(info.version)) return std::nullopt;
  return info;
}

void UpdateFeed::fetch(const std::string& feedURL, Completion completion) {
  QNetworkRequest request{QUrl(QString::fromStdString(feedURL))};
  request.setTransferTimeout(static_cast<int>(timeout_.count()));
  // Follows redirects except from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = network_.get(request);
  // Aborting makes the reply finish with an error, so the completion gets a failure instead of a
  // truncated body.
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received > maxFeedBytes) reply->abort();
  });
  // With this as context, the handler is dropped if the feed is destroyed first. deleteLater only
  // defers deletion, so reading the reply below stays valid.
  connect(reply, &QNetworkReply::finished, this, [reply, completion = std::move(completion)] {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
      completion(UpdateFeedFailure{reply->errorString().toStdString()});
      return;
    }
    if (auto info = decode(reply->readAll())) {
      completion(*info);
    } else {
      completion(UpdateFeedFailure{"The update feed's answer could not be read."});
    }
  });
}

}  // namespace orvane::desktop
