#pragma once

// The panel's navigation state. The last four are the Transfer screens; the root view hands all
// four to one host, which picks the Transfer screen from the current draft's state.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvane::app::panel {

namespace PanelScreens {
Q_NAMESPACE
QML_NAMED_ELEMENT(PanelScreen)

enum class Screen {
  home,
  diagnostics,
  preferences,
  transferStaged,
  transferUploading,
  transferDone,
  transferError,
};
Q_ENUM_NS(Screen)

}  // namespace PanelScreens

using PanelScreen = PanelScreens::Screen;

}  // namespace orvane::app::panel
