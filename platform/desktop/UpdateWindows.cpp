/*
 * Shows the outcome of an update check in message boxes, each of which deletes itself when closed.
 * Each method opens its box and returns at once. The Download button hands the feed's URL to the
 * BrowserOpener, and only for an http or https address with a host.
 */
#include "platform/desktop/UpdateWindows.h"

#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace orvane::desktop {
namespace {

QMessageBox* makeBox(const QString& text, const QString& informative) {
  auto* box = new QMessageBox;
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle("Orvane");
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  // The reason or version text is escaped and wrapped in a paragraph, so it is shown as rich text
  // in which characters such as "<" appear literally rather than as markup.
  box->setInformativeText(QStringLiteral("<p>") + informative.toHtmlEscaped() + QStringLiteral("</p>"));
  return box;
}

bool isWebAddress(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

class MessageBoxUpdateWindows final : public UpdateWindows {
 public:
  explicit MessageBoxUpdateWindows(BrowserOpener browser) : browser_(std::move(browser)) {}

  void showUpToDate(const std::string& currentVersion) override {
    auto* box = makeBox("You're up to date.",
                        "Orvane " + QString::fromStdString(currentVersion) + " is the newest version.");
    box->setStandardButtons(QMessageBox::Ok);
    box->open();
  }

  void showAvailable(const std::string& version, const std::string& url) override {
    auto* box = makeBox("Orvane " + QString::fromStdString(version) + " is available.",
                        "Download the new version to update.");
    box->setStandardButtons(QMessageBox::Close);
    if (isWebAddress(url)) {
      QPushButton* download = box->addButton("Download", QMessageBox::AcceptRole);
      box->setDefaultButton(download);
      // The browser and URL are captured by value, so the button works even if this windows object
      // is destroyed while the box is still open.
      QObject::connect(download, &QPushButton::clicked, box, [browser = browser_, url] {
        browser.open(QUrl(QString::fromStdString(url)));
      });
    }
    box->open();
  }

  void showFailed(const std::string& reason) override {
    auto* box = makeBox("Orvane couldn't check for updates.", QString::fromStdString(reason));
    box->setIcon(QMessageBox::Warning);
    box->setStandardButtons(QMessageBox::Ok);
    box->open();
  }

 private:
  const BrowserOpener browser_;
};

}  // namespace

std::shared_ptr<UpdateWindows> UpdateWindows::messageBoxes(BrowserOpener browser) {
  return std::make_shared<MessageBoxUpdateWindows>(std::move(browser));
}

}  // namespace orvane::desktop
