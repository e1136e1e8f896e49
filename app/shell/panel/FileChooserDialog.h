#pragma once

// The chooser of files and folders to send: Qt's own file dialog, because the portal's and GTK's
// choose either files or one folder, never both. Several items at once, files and folders
// together; Open on a selection takes it as it is (a double click still enters a folder). It is
// non-modal and kept above the panel. `chosen` carries the confirmed items, in the dialog's order;
// closing it any other way emits nothing. Main thread only.

#include <QFileDialog>
#include <QList>
#include <QUrl>

class QWindow;

namespace orvane::app::panel {

class FileChooserDialog final : public QFileDialog {
  Q_OBJECT

 public:
  // above: the window to stay above (may be null).
  explicit FileChooserDialog(QWindow* above);

  void accept() override;

 signals:
  void chosen(const QList<QUrl>& urls);
};

}  // namespace orvane::app::panel
