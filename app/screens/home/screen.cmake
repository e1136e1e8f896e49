# The home screen: its QML and its view model, relative to this folder.
orvane_screen_files(
  QML HomeView.qml HomeStatusSection.qml HomeRecentTransfers.qml HomeUpdateBanner.qml HomeDropZone.qml
  SOURCES HomeStatus.cpp HomeStatus.h HomeViewModel.cpp HomeViewModel.h ToastPlacement.cpp ToastPlacement.h)
