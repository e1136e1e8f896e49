/*
 * Turns a drop or a confirmed choice into one queued call of the completion on the context's
 * thread. The free functions take any context object. DropIntake passes itself as that context and
 * re-emits whatever arrives as `received`, so QML gets both paths through one signal.
 */
#include "app/shell/panel/DropIntake.h"

#include <QMetaObject>
#include <QWindow>

#include "app/shell/panel/FileChooserDialog.h"

namespace orvane::app::panel {

void loadDroppedFileURLs(const QList<QUrl>& dropped, QObject* context, DroppedURLsCompletion completion) {
  // Only local files can be staged; a web link or another scheme is skipped.
  QList<QUrl> files;
  for (const QUrl& url : dropped)
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files.push_back(url);
  // Queued through `context`, the completion runs only after this call has returned. Qt drops the
  // call if the context is destroyed before the event loop reaches it.
  QMetaObject::invokeMethod(
      context, [files = std::move(files), completion = std::move(completion)] { completion(files); },
      Qt::QueuedConnection);
}

QPointer<QFileDialog> chooseFilesToSend(QWindow* above, QObject* context, DroppedURLsCompletion completion) {
  auto* dialog = new FileChooserDialog(above);
  // The dialog closes with its context, and because it deletes itself on close, no dialog outlives
  // the intake.
  QObject::connect(context, &QObject::destroyed, dialog, &QWidget::close);
  QObject::connect(dialog, &FileChooserDialog::chosen, context, [completion = std::move(completion)](const QList<QUrl>& urls) {
    completion(urls);
  }, Qt::QueuedConnection);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

void DropIntake::loadDroppedFileURLs(const QList<QUrl>& dropped) {
  panel::loadDroppedFileURLs(dropped, this, [this](const QList<QUrl>& urls) { emit received(urls); });
}

void DropIntake::chooseFilesToSend(QWindow* above) {
  // Only the latest chooser is tracked. An earlier one stays open and can still deliver through
  // its own connection.
  chooser_ = panel::chooseFilesToSend(above, this, [this](const QList<QUrl>& urls) { emit received(urls); });
}

}  // namespace orvane::app::panel
