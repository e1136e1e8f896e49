/*
 * Reads the window manager's client list from the root window through the application's own xcb
 * connection. For each viewable window it collects the owner PID, window type and geometry. Every
 * request is sent and its reply awaited at once, one round trip each. Replies are freed by
 * ReplyPtr.
 */
#include "platform/desktop/X11WindowList.h"

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <xcb/xcb.h>

namespace orvane::desktop {
namespace {

// xcb allocates its replies with malloc, so they must be released with free; a null reply is
// handled as well.
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
ReplyPtr<Reply> owned(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
  // only_if_exists is 1, so no atom is created: an unknown name, or a failed request, gives
  // XCB_ATOM_NONE.
  auto reply = owned(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

ReplyPtr<xcb_get_property_reply_t> property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                            xcb_atom_t type, uint32_t length) {
  // Reads from offset 0, with length in 32-bit units, and does not delete the property.
  return owned(xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, length),
                                      nullptr));
}

}  // namespace

std::vector<X11Window> x11TopLevelWindows() {
  std::vector<X11Window> windows;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return windows;

  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const xcb_atom_t clientList = atom(connection, "_NET_CLIENT_LIST");
  const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
  const xcb_atom_t typeAtom = atom(connection, "_NET_WM_WINDOW_TYPE");
  const xcb_atom_t dock = atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
  const xcb_atom_t desktop = atom(connection, "_NET_WM_WINDOW_TYPE_DESKTOP");

  // Reads at most 4096 window ids; any beyond that are not listed. Format 32 is required because
  // the values are read as 32-bit ids.
  auto list = property(connection, root, clientList, XCB_ATOM_WINDOW, 4096);
  if (!list || list->format != 32) return windows;
  const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
  // The value length is in bytes, so dividing by 4 gives the number of ids.
  const int count = xcb_get_property_value_length(list.get()) / 4;

  for (int i = 0; i < count; ++i) {
    const xcb_window_t window = ids[i];
    auto attributes = owned(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    // Skips windows that are unmapped or have an unmapped ancestor, as well as those whose
    // attributes could not be read.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;

    X11Window entry;
    // The PID is taken only when the property holds exactly one 32-bit value; otherwise ownerPid
    // stays empty.
    if (auto pid = property(connection, window, pidAtom, XCB_ATOM_CARDINAL, 1);
        pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4)
      entry.ownerPid = *static_cast<const uint32_t*>(xcb_get_property_value(pid.get()));
    if (auto types = property(connection, window, typeAtom, XCB_ATOM_ATOM, 32); types && types->format == 32) {
      const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(types.get()));
      // Any dock or desktop entry in the type list clears normalLayer. A window without the
      // property stays normal.
      for (int t = 0; t < xcb_get_property_value_length(types.get()) / 4; ++t)
        if (values[t] == dock || values[t] == desktop) entry.normalLayer = false;
    }
    // x and y are relative to the window's parent, which under a reparenting window manager is its
    // frame.
    if (auto geometry = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)))
      entry.bounds = QRectF(geometry->x, geometry->y, geometry->width, geometry->height);
    windows.push_back(entry);
  }
  return windows;
}

}  // namespace orvane::desktop
