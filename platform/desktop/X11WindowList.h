#pragma once

// The window manager's list of top-level windows on X11 (_NET_CLIENT_LIST), each with its owner's
// process id (_NET_WM_PID), whether it is an ordinary window (not a dock or the desktop, by
// _NET_WM_WINDOW_TYPE) and its size. Only mapped, viewable windows are listed. Empty when the
// application does not run on X11 (Wayland, offscreen) or the window manager keeps no list.
//
// Main thread (it uses the application's X connection).

#include <QRectF>
#include <optional>
#include <vector>

namespace orvane::desktop {

struct X11Window {
  bool normalLayer = true;
  std::optional<qint64> ownerPid;
  std::optional<QRectF> bounds;
};

std::vector<X11Window> x11TopLevelWindows();

}  // namespace orvane::desktop
