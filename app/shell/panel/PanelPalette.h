#pragma once

// The floating panel's design tokens: sixteen colours resolved for the appearance the shell sets
// (light or dark). Fourteen tokens differ by appearance; `success` and `warning` are fixed. The
// panel's QML reads every colour from here, never from the desktop's palette, so the panel looks
// the same on any desktop. Setting `dark` notifies `changed`, and every binding redraws in the new
// tokens while the panel stays open.
//
// `reduceTransparency` is the shell's high-contrast setting: the chrome's background is then the
// opaque `panelSurface` instead of the translucent `panelBackground` (no blur behind windows here).
//
// Main thread only. Reading a token is a table lookup.

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvane::app::panel {

class PanelPalette : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the panel controller")

  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
  Q_PROPERTY(bool reduceTransparency READ reduceTransparency WRITE setReduceTransparency NOTIFY changed)
  Q_PROPERTY(QColor chromeBackground READ chromeBackground NOTIFY changed)

  Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
  Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
  Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY changed)
  Q_PROPERTY(QColor panelBackground READ panelBackground NOTIFY changed)
  Q_PROPERTY(QColor panelSurface READ panelSurface NOTIFY changed)
  Q_PROPERTY(QColor hairline READ hairline NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  Q_PROPERTY(QColor accentTint READ accentTint NOTIFY changed)
  Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)
  Q_PROPERTY(QColor fillSubtle READ fillSubtle NOTIFY changed)
  Q_PROPERTY(QColor separator READ separator NOTIFY changed)
  Q_PROPERTY(QColor fillHover READ fillHover NOTIFY changed)
  Q_PROPERTY(QColor fillRest READ fillRest NOTIFY changed)
  Q_PROPERTY(QColor strokeMuted READ strokeMuted NOTIFY changed)
  Q_PROPERTY(QColor success READ success CONSTANT)
  Q_PROPERTY(QColor warning READ warning CONSTANT)

 public:
  enum class Token {
    textPrimary,
    textSecondary,
    textTertiary,
    panelBackground,
    panelSurface,
    hairline,
    accent,
    accentTint,
    onAccent,
    fillSubtle,
    separator,
    fillHover,
    fillRest,
    strokeMuted,
    success,
    warning,
  };

  explicit PanelPalette(QObject* parent = nullptr);

  // The token's colour in the given appearance.
  static QColor resolve(Token token, bool dark);

  bool dark() const { return dark_; }
  void setDark(bool dark);
  bool reduceTransparency() const { return reduceTransparency_; }
  void setReduceTransparency(bool reduce);

  QColor color(Token token) const { return resolve(token, dark_); }
  QColor chromeBackground() const;

  QColor textPrimary() const { return color(Token::textPrimary); }
  QColor textSecondary() const { return color(Token::textSecondary); }
  QColor textTertiary() const { return color(Token::textTertiary); }
  QColor panelBackground() const { return color(Token::panelBackground); }
  QColor panelSurface() const { return color(Token::panelSurface); }
  QColor hairline() const { return color(Token::hairline); }
  QColor accent() const { return color(Token::accent); }
  QColor accentTint() const { return color(Token::accentTint); }
  QColor onAccent() const { return color(Token::onAccent); }
  QColor fillSubtle() const { return color(Token::fillSubtle); }
  QColor separator() const { return color(Token::separator); }
  QColor fillHover() const { return color(Token::fillHover); }
  QColor fillRest() const { return color(Token::fillRest); }
  QColor strokeMuted() const { return color(Token::strokeMuted); }
  QColor success() const { return color(Token::success); }
  QColor warning() const { return color(Token::warning); }

 signals:
  void changed();

 private:
  bool dark_ = false;
  bool reduceTransparency_ = false;
};

}  // namespace orvane::app::panel
