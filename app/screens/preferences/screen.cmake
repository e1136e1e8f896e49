# The preferences screen: its QML and its view model, relative to this folder.
orvane_screen_files(
  QML
    PreferencesView.qml
    PreferencesQuivelRow.qml
    PreferencesValueChip.qml
    PreferencesFixedRow.qml
  SOURCES
    PreferencesQuivelRows.cpp PreferencesQuivelRows.h
    PreferencesRules.cpp PreferencesRules.h
    PreferencesServices.h
    PreferencesViewModel.cpp PreferencesViewModel.h)
