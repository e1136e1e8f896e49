/*
 * Builds the panel window once and loads Panel.qml with the model, the palette and this controller
 * as initial properties. It then drives the window's frame. The placement arithmetic is in
 * placePanel, fullHeightFrame and frameForContentHeight; this file feeds them the screen areas,
 * the current frame and the pinned edge, and applies the frames they return. `pinned_` is chosen
 * at each show and steers every later resize until the next show.
 */
#include "app/shell/panel/PanelController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

#include "app/shell/panel/PanelModel.h"
#include "app/shell/panel/PanelPalette.h"
#include "app/shell/panel/PanelWindow.h"
#include "platform/desktop/X11WindowList.h"
#include "app/shell/panel/PanelEngine.h"

namespace orvane::app::panel {
namespace {

std::vector<ScreenArea> screenAreas() {
  std::vector<ScreenArea> areas;
  for (QScreen* screen : QGuiApplication::screens())
    areas.push_back({QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
  // The primary screen first: it is the fallback for an anchor on no screen.
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    auto it = std::find_if(areas.begin(), areas.end(),
                           [&](const ScreenArea& a) { return a.geometry == QRectF(primary->geometry()); });
    // Rotating [begin, it, it+1) brings the primary to the front and keeps the others in order.
    // For example, screens A, B, P become P, A, B.
    if (it != areas.end()) std::rotate(areas.begin(), it, it + 1);
  }
  return areas;
}

}  // namespace

PanelController::WindowListSource PanelController::desktopWindowList() {
  return [] {
    std::vector<ListedWindow> windows;
    // Of each top-level window, only its normal-layer flag, owner pid and bounds are kept.
    for (const auto& window : desktop::x11TopLevelWindows())
      windows.push_back({window.normalLayer, window.ownerPid, window.bounds});
    return windows;
  };
}

PanelController::PanelController(PanelModel& model, PanelPalette& palette, WindowListSource windows, QObject* parent)
    : QObject(parent), model_(model), palette_(palette), windows_(std::move(windows)) {
  window_ = std::make_unique<PanelWindow>();
  // The module and initial properties must be in place before setSource, because the initial
  // properties are applied when the root object is created.
  preparePanelEngine(*window_->engine());
  window_->setInitialProperties({
      {QStringLiteral("model"), QVariant::fromValue(&model_)},
      {QStringLiteral("pal"), QVariant::fromValue(&palette_)},
      {QStringLiteral("controller"), QVariant::fromValue(this)},
  });
  // The window starts at the maximum height; the content's first height report shrinks it.
  window_->setGeometry(QRect(0, 0, static_cast<int>(panelWidth), static_cast<int>(panelMaxHeight)));
  window_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Orvane/Panel/Panel.qml")));
  connect(window_.get(), &PanelWindow::escapePressed, this, &PanelController::closePanel);
  // Signing in or out swaps the screen, so the frame is laid out again.
  connect(&model_, &PanelModel::signedInChanged, this, &PanelController::sessionChanged);
}

PanelController::~PanelController() = default;

void PanelController::setTransfer(QObject* transfer) {
  if (transfer_ == transfer) return;
  transfer_ = transfer;
  emit transferChanged();
}

bool PanelController::isVisible() const { return window_->isVisible(); }

QRectF PanelController::frame() const { return QRectF(window_->geometry()); }

void PanelController::setFrame(const QRectF& frame) { window_->setGeometry(frame.toAlignedRect()); }

bool PanelController::isOtherAppFullScreen() const {
  if (!windows_) return false;
  std::vector<QSizeF> sizes;
  for (QScreen* screen : QGuiApplication::screens()) sizes.push_back(QSizeF(screen->geometry().size()));
  // The screens' full geometry sizes are passed, not their available areas, because a full-screen
  // window covers docks and bars too.
  return panel::isOtherAppFullScreen(windows_(), QCoreApplication::applicationPid(), sizes);
}

void PanelController::showPanel(const QRect& anchor) {
  const QRectF anchorF(anchor);
  // The current size is placed, so the height from the last content report carries over into the
  // new position.
  const Placement placement = placePanel(anchorF, frame().size(), screenForAnchor(anchorF, screenAreas()));
  // The edge facing the anchor stays fixed while later content reports grow or shrink the panel.
  pinned_ = placement.pinned;
  // Over another program's full-screen window the panel must take the keyboard first.
  if (isOtherAppFullScreen()) window_->requestActivate();
  setFrame(placement.frame);
  window_->show();
  window_->raise();
  window_->requestActivate();
  model_.panelDidOpen();
}

void PanelController::showTransferPanel(const QRect& anchor) {
  model_.setScreen(PanelScreen::transferStaged);
  // Full height is set before showPanel, whose placement reads frame().size(), so the panel is
  // placed at its full height.
  setFrame(fullHeightFrame(frame(), pinned_));
  showPanel(anchor);
}

void PanelController::closePanel() {
  // Closing an already hidden panel does nothing and emits no panelClosed.
  if (!window_->isVisible()) return;
  window_->hide();
  emit panelClosed();
}

void PanelController::panelContentHeightChanged(double height) {
  // The negated test also rejects NaN along with zero and negative heights.
  if (!(height > 0)) return;
  lastReportedContentHeight_ = height;
  // When no new frame comes back, the current frame stays as it is.
  if (auto next = frameForContentHeight(frame(), height, pinned_)) setFrame(*next);
}

void PanelController::sessionChanged() {
  if (!window_->isVisible()) return;
  // The new screen lays out at full height, then its own report sizes the panel; the queued pass
  // applies the newest report in case the new screen's height equals the old one's.
  setFrame(fullHeightFrame(frame(), pinned_));
  QMetaObject::invokeMethod(
      this, [this] {
        if (auto next = frameForContentHeight(frame(), lastReportedContentHeight_, pinned_)) setFrame(*next);
      },
      Qt::QueuedConnection);
}

}  // namespace orvane::app::panel
