#pragma once

// The diagnostics screen's facts and actions over the panel model. DiagnosticsView.qml makes one
// each time the screen is shown; the facts follow the model's state (rows keyed by fact) and are
// read again, whole, for the report at the moment of the copy.
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "app/screens/diagnostics/DiagnosticsReport.h"
#include "app/shell/panel/PanelListModel.h"
#include "app/shell/panel/PanelModel.h"

namespace orvane::app::diagnostics {

class DiagnosticsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(orvane::app::panel::PanelModel* model READ model WRITE setModel NOTIFY modelChanged)
  // Roles: key, label, value, dot.
  Q_PROPERTY(orvane::app::panel::PanelListModel* facts READ factList CONSTANT)
  // The event lines; "No recent sync activity." alone when there is none.
  Q_PROPERTY(QStringList eventLines READ eventLines NOTIFY eventLinesChanged)

 public:
  explicit DiagnosticsViewModel(QObject* parent = nullptr);

  panel::PanelModel* model() const { return model_; }
  void setModel(panel::PanelModel* model);
  panel::PanelListModel* factList() const { return facts_; }
  QStringList eventLines() const { return eventLines_; }

  // The facts as they are now.
  DiagnosticsFacts currentFacts() const;
  Q_INVOKABLE void copyDiagnostics();
  // The web app's "help" page.
  Q_INVOKABLE void contactSupport();

 signals:
  void modelChanged();
  void eventLinesChanged();

 private:
  void refresh();

  QPointer<panel::PanelModel> model_;
  panel::PanelListModel* facts_;
  QStringList eventLines_;
};

}  // namespace orvane::app::diagnostics
