/*
 * Implements Clipboard::system() as a QtClipboard that writes plain text to QGuiApplication's
 * clipboard. Each call makes a new object over the same clipboard.
 */
#include "platform/desktop/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace orvane::desktop {
namespace {

class QtClipboard final : public Clipboard {
 public:
  void setText(const std::string& text) override {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  }
};

}  // namespace

std::shared_ptr<Clipboard> Clipboard::system() { return std::make_shared<QtClipboard>(); }

}  // namespace orvane::desktop
