/*
 * Binds the diagnostics screen to one PanelModel. Each stateChanged or conflictRowsChanged
 * rebuilds the fact rows and the event lines from a fresh DiagnosticsFacts snapshot, while
 * copyDiagnostics and contactSupport act on the model directly. Every action and refresh returns
 * early until a model is set.
 */
#include "app/screens/diagnostics/DiagnosticsViewModel.h"

#include "kit/client/KitInfo.h"

namespace orvane::app::diagnostics {

DiagnosticsViewModel::DiagnosticsViewModel(QObject* parent)
    : QObject(parent), facts_(new panel::PanelListModel({"key", "label", "value", "dot"}, "key", this)) {}

void DiagnosticsViewModel::setModel(panel::PanelModel* model) {
  // Only the first non-null model is taken; a second, the same or a null one is ignored, so the
  // connections are never doubled.
  if (model == model_ || model_ || !model) return;
  model_ = model;
  connect(model, &panel::PanelModel::stateChanged, this, &DiagnosticsViewModel::refresh);
  connect(model, &panel::PanelModel::conflictRowsChanged, this, &DiagnosticsViewModel::refresh);
  // The rows are filled before modelChanged, so bindings reacting to it already see them.
  refresh();
  emit modelChanged();
}

DiagnosticsFacts DiagnosticsViewModel::currentFacts() const {
  if (!model_) return {};
  return DiagnosticsFacts{
      BundleVersion::displayString(bundle::Bundle::main()),
      model_->environmentHost(),
      model_->session(),
      model_->syncedQuivels(),
      model_->lastSyncedAt(),
      model_->conflictCount(),
      model_->recentActivity(),
  };
}

void DiagnosticsViewModel::refresh() {
  if (!model_) return;
  const DiagnosticsFacts facts = currentFacts();
  std::vector<QVariantMap> rows;
  for (const FactRow& row : factRows(facts, model_->clock()->wallNow()))
    rows.push_back({{"key", QString::fromStdString(row.key)},
                    {"label", QString::fromStdString(row.label)},
                    {"value", QString::fromStdString(row.value)},
                    {"dot", QString::fromStdString(row.dot)}});
  facts_->setRows(std::move(rows));
  QStringList lines;
  for (const auto& entry : facts.events) lines.push_back(QString::fromStdString(eventLine(entry)));
  if (lines.isEmpty()) lines.push_back(QString::fromLatin1(noEventsText));
  // The fact rows are set on every refresh, but the event lines signal only when their text
  // differs.
  if (lines == eventLines_) return;
  eventLines_ = lines;
  emit eventLinesChanged();
}

void DiagnosticsViewModel::copyDiagnostics() {
  if (!model_) return;
  model_->copyText(diagnosticsReport(currentFacts(), model_->clock()->wallNow()));
}

void DiagnosticsViewModel::contactSupport() {
  if (!model_) return;
  QUrl help = model_->webBaseURL();
  QString path = help.path();
  // Appends help as a path segment: "/app" becomes "/app/help", and an empty path becomes "/help".
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  help.setPath(path + QStringLiteral("help"));
  model_->browser().open(help);
}

}  // namespace orvane::app::diagnostics
