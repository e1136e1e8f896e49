# The home screen: its QML and its view model, relative to this folder.
orvane_screen_files(QML SOURCES)
