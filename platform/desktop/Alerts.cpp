#include "platform/desktop/Alerts.h"

#include <QApplication>
#include <QMessageBox>

namespace orvane::desktop {
namespace {

class MessageBoxAlerts final : public Alerts {
 public:
  void show(const std::string& message, const std::string& informative) override {
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setText(QString::fromStdString(message));
    // The informative label guesses its format; as escaped rich text a name that looks like
    // markup still shows as written.
    box->setInformativeText(QStringLiteral("<p>") + QString::fromStdString(informative).toHtmlEscaped() +
                           QStringLiteral("</p>"));
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    // We have no window of our own to raise, so the alert itself comes to the front.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->open();
    box->raise();
    box->activateWindow();
  }
};

}  // namespace

std::shared_ptr<Alerts> Alerts::messageBox() { return std::make_shared<MessageBoxAlerts>(); }

}  // namespace orvane::desktop
