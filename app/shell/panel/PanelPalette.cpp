/*
 * Resolves each palette token to a colour by indexing a static table of dark and light pairs with
 * the token's enum value. It raises changed only when the appearance or transparency flag actually
 * flips, so QML bindings re-read every colour.
 */
#include "app/shell/panel/PanelPalette.h"

#include <array>

namespace orvane::app::panel {
namespace {

// Alpha is 0–1, passed as float; rgb takes 0–255 channels, so rgb(62, 130, 247, 0.16) keeps the
// accent's channels at 16% opacity.
QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }
QColor black(double alpha) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)); }
QColor rgb(int r, int g, int b, double alpha = 1) {
  QColor c(r, g, b);
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

struct Pair {
  QColor dark;
  QColor light;
};

// In the order of Token.
const std::array<Pair, 16>& table() {
  // Built once on first call. Rows must follow Token's declaration order because resolve() indexes
  // by the enum's integer value, so a new token needs a row here and a larger array size.
  static const std::array<Pair, 16> tokens{{
      {white(0.92), black(0.88)},                          // textPrimary
      {white(0.55), black(0.52)},                          // textSecondary
      {white(0.34), black(0.31)},                          // textTertiary
      {rgb(28, 30, 37, 0.78), rgb(247, 247, 250, 0.82)},   // panelBackground
      {rgb(35, 36, 41), rgb(243, 243, 246)},               // panelSurface
      {white(0.14), black(0.10)},                          // hairline
      {rgb(62, 130, 247), rgb(0, 88, 221)},                // accent
      {rgb(62, 130, 247, 0.16), rgb(0, 88, 221, 0.12)},    // accentTint
      {white(1), white(1)},                                // onAccent
      {white(0.055), black(0.045)},                        // fillSubtle
      {white(0.08), black(0.08)},                          // separator
      {white(0.08), black(0.055)},                         // fillHover
      {white(0.09), black(0.06)},                          // fillRest
      {white(0.20), black(0.22)},                          // strokeMuted
      {rgb(48, 209, 88), rgb(48, 209, 88)},                // success
      {rgb(255, 159, 10), rgb(255, 159, 10)},              // warning
  }};
  return tokens;
}

}  // namespace

PanelPalette::PanelPalette(QObject* parent) : QObject(parent) {}

QColor PanelPalette::resolve(Token token, bool dark) {
  // The token must be one of the sixteen declared values; the index is not range-checked.
  const auto& pair = table()[static_cast<std::size_t>(token)];
  return dark ? pair.dark : pair.light;
}

void PanelPalette::setDark(bool dark) {
  // Equal values return early, so bindings are not redrawn without a change.
  if (dark == dark_) return;
  dark_ = dark;
  emit changed();
}

void PanelPalette::setReduceTransparency(bool reduce) {
  if (reduce == reduceTransparency_) return;
  reduceTransparency_ = reduce;
  emit changed();
}

QColor PanelPalette::chromeBackground() const {
  // With reduceTransparency on, the opaque surface replaces the translucent background, and both
  // still follow dark_.
  return color(reduceTransparency_ ? Token::panelSurface : Token::panelBackground);
}

}  // namespace orvane::app::panel
