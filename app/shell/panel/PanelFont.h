#pragma once

// Font sizes of the panel (PanelFont in QML). The design gives text sizes in points of the panel's
// coordinate space, that is logical pixels, some of them fractional (12.5). A QML font takes
// fractions only as a point size, which Qt turns into pixels at the logical dpi of the primary
// screen: 96 by default, another with Qt's own scaling (a scale-factor rounding policy that keeps
// a fraction of the screen's dpi as font dpi, high-dpi scaling turned off, a forced font dpi).
// pointsPerPixel follows that dpi, so `font.pointSize: 12.5 * PanelFont.pointsPerPixel` is 12.5
// logical pixels on every screen. Main thread.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QScreen;

namespace orvane::app::panel {

// The point size that is one logical pixel at the given logical dpi (72 / dpi).
double pointsPerPixelAt(double logicalDpi);

class PanelFont : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(double pointsPerPixel READ pointsPerPixel NOTIFY pointsPerPixelChanged)

 public:
  explicit PanelFont(QObject* parent = nullptr);

  double pointsPerPixel() const { return pointsPerPixel_; }

 signals:
  void pointsPerPixelChanged();

 private:
  void follow(QScreen* screen);
  void update();

  QScreen* screen_ = nullptr;
  double pointsPerPixel_ = 0.75;
};

}  // namespace orvane::app::panel
