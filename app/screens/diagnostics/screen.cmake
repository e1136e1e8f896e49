# The diagnostics screen: its QML and its view model, relative to this folder.
orvane_screen_files(
  QML DiagnosticsView.qml
  SOURCES DiagnosticsReport.cpp DiagnosticsReport.h DiagnosticsViewModel.cpp DiagnosticsViewModel.h)
