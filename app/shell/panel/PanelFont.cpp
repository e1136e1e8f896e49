#include "app/shell/panel/PanelFont.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace orvane::app::panel {

double pointsPerPixelAt(double logicalDpi) { return logicalDpi > 0 ? 72.0 / logicalDpi : 0.75; }

namespace {

// The dpi Qt's fonts use: the primary screen's logical dpi, whole (96 when the application asks
// for 96 dpi or has no screen).
double panelFontDpi(const QScreen* screen) {
  if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi) || screen == nullptr) return 96;
  return std::round(screen->logicalDotsPerInchY());
}

}  // namespace

PanelFont::PanelFont(QObject* parent) : QObject(parent) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::primaryScreenChanged, this, &PanelFont::follow);
  follow(QGuiApplication::primaryScreen());
}

void PanelFont::follow(QScreen* screen) {
  if (screen_ != nullptr) disconnect(screen_, nullptr, this, nullptr);
  screen_ = screen;
  if (screen_ != nullptr) connect(screen_, &QScreen::logicalDotsPerInchChanged, this, &PanelFont::update);
  update();
}

void PanelFont::update() {
  const double next = pointsPerPixelAt(panelFontDpi(screen_));
  if (next == pointsPerPixel_) return;
  pointsPerPixel_ = next;
  emit pointsPerPixelChanged();
}

}  // namespace orvane::app::panel
