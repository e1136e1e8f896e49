#pragma once

// Owns the floating panel's window and shows it next to the tray icon. The window is made once,
// hidden, 336 by 560, and reused for the whole run; its height then follows the content (at most
// 560), keeping the edge next to the anchor in place. It is hidden by the close button, Escape or
// the shell (a click on the tray icon); never when another program becomes active.
//
// The content is Panel.qml (chrome around the root view) over the panel model and palette, both
// borrowed: they must outlive the controller. Main thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>
#include <vector>

#include "app/shell/panel/PanelPlacement.h"

namespace orvane::app::panel {

class PanelModel;
class PanelPalette;
class PanelWindow;

class PanelController final : public QObject {
  Q_OBJECT
  // The Transfer screens' model (the TransferModel's QML face); null in a preview.
  Q_PROPERTY(QObject* transfer READ transfer WRITE setTransfer NOTIFY transferChanged)

 public:
  // The window manager's list of top-level windows (X11), empty where it cannot be read.
  using WindowListSource = std::function<std::vector<ListedWindow>()>;
  // The desktop's list: X11's window manager, else empty.
  static WindowListSource desktopWindowList();

  PanelController(PanelModel& model, PanelPalette& palette, WindowListSource windows = desktopWindowList(),
                  QObject* parent = nullptr);
  ~PanelController() override;

  // Places the panel by the anchor (the tray icon's rectangle on screen) and shows it with the
  // keyboard; tells the model that the panel opened.
  void showPanel(const QRect& anchor);
  // Switches to the staged Transfer screen, gives the panel its full height and shows it.
  void showTransferPanel(const QRect& anchor);
  // Hides the panel (close button, Escape, the tray icon).
  Q_INVOKABLE void closePanel();
  // The chrome's report of the content's height.
  Q_INVOKABLE void panelContentHeightChanged(double height);

  bool isOtherAppFullScreen() const;
  bool isVisible() const;
  PanelWindow& window() { return *window_; }
  QRectF frame() const;
  PinnedEdge pinnedEdge() const { return pinned_; }
  double lastReportedContentHeight() const { return lastReportedContentHeight_; }
  QObject* transfer() const { return transfer_; }
  void setTransfer(QObject* transfer);

 signals:
  void panelClosed();
  void transferChanged();

 private:
  void setFrame(const QRectF& frame);
  void sessionChanged();

  PanelModel& model_;
  PanelPalette& palette_;
  WindowListSource windows_;
  std::unique_ptr<PanelWindow> window_;
  PinnedEdge pinned_ = PinnedEdge::top;
  double lastReportedContentHeight_ = 0;
  QObject* transfer_ = nullptr;
};

}  // namespace orvane::app::panel
