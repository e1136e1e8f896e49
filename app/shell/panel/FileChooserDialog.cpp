#include "app/shell/panel/FileChooserDialog.h"

#include <QFileInfo>
#include <QWindow>

namespace orvane::app::panel {

FileChooserDialog::FileChooserDialog(QWindow* above) {
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFiles);
  setAcceptMode(QFileDialog::AcceptOpen);
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);
  // The panel stays on top; so must its chooser.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  if (above) {
    winId();
    if (QWindow* own = windowHandle()) own->setTransientParent(above);
  }
}

void FileChooserDialog::accept() {
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return;
  QList<QUrl> urls;
  for (const QString& file : files) {
    // A typed name that is not there: the dialog stays open, as Qt's own does.
    if (!QFileInfo::exists(file)) return;
    urls.push_back(QUrl::fromLocalFile(file));
  }
  QDialog::accept();
  emit chosen(urls);
}

}  // namespace orvane::app::panel
