#pragma once

// Files for a Transfer from the panel: the local files of a drop, or the files and folders picked in
// the chooser. Both calls return at once and deliver later, on the main thread, never inside the
// call. A drop delivers exactly once, with the local file URLs in drop order (other URLs are skipped,
// possibly leaving none). The chooser delivers only when the user confirms, never on cancel.
//
// Delivery is tied to `context`: once it is destroyed nothing is delivered, and a chooser still open
// for it closes. `DropIntake` is the face QML uses, with itself as the context.
//
// Main thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QFileDialog;

namespace orvane::app::panel {

using DroppedURLsCompletion = std::function<void(QList<QUrl> urls)>;

// The URLs a drop's "text/uri-list" carried.
void loadDroppedFileURLs(const QList<QUrl>& dropped, QObject* context, DroppedURLsCompletion completion);

// Shows the chooser above `above` (may be null) and returns it; it deletes itself when closed.
QPointer<QFileDialog> chooseFilesToSend(QWindow* above, QObject* context, DroppedURLsCompletion completion);

class DropIntake : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit DropIntake(QObject* parent = nullptr) : QObject(parent) {}

  Q_INVOKABLE void loadDroppedFileURLs(const QList<QUrl>& dropped);
  Q_INVOKABLE void chooseFilesToSend(QWindow* above);
  // The chooser this intake opened last, while it is open (tests).
  QFileDialog* openChooser() const { return chooser_; }

 signals:
  // The URLs of a drop (possibly none) or of a confirmed choice.
  void received(const QList<QUrl>& urls);

 private:
  QPointer<QFileDialog> chooser_;
};

}  // namespace orvane::app::panel
