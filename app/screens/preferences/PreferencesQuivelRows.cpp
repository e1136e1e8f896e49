/*
 * A list model that brings its rows to each new quivel list by single removes, moves and inserts,
 * emitting only the roles that changed. It fetches size labels through the injected SizeSource.
 * Each measure is stamped with a fresh number held on the row, and the answer arriving on a
 * QFutureWatcher is applied only if the row still carries that stamp, so a later measure or a
 * removal makes earlier answers harmless.
 */
#include "app/screens/preferences/PreferencesQuivelRows.h"

#include <QFutureWatcher>
#include <algorithm>

namespace orvane::app::panel {

namespace {
const char* const quivelRowMeasuringLabel = "—";
}

PreferencesQuivelRows::PreferencesQuivelRows(SizeSource sizes, QObject* parent)
    : QAbstractListModel(parent), sizes_(std::move(sizes)) {}

int PreferencesQuivelRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PreferencesQuivelRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case idRole: return QString::fromStdString(row.quivel.id);
    case nameRole: return QString::fromStdString(row.quivel.name);
    case syncedRole: return row.quivel.synced;
    case pendingRole: return row.pending;
    case sizeLabelRole: return QString::fromStdString(row.sizeLabel);
    default: return {};
  }
}

QHash<int, QByteArray> PreferencesQuivelRows::roleNames() const {
  return {{idRole, "quivelId"}, {nameRole, "name"}, {syncedRole, "synced"}, {pendingRole, "pending"},
          {sizeLabelRole, "sizeLabel"}};
}

void PreferencesQuivelRows::changed(std::size_t index, const QList<int>& roles) {
  const QModelIndex at = this->index(static_cast<int>(index));
  emit dataChanged(at, at, roles);
}

void PreferencesQuivelRows::update(const std::vector<PanelModel::QuivelRow>& quivels, const QSet<QString>& pending,
                                   const QSet<QString>& active) {
  const auto inNew = [&](const std::string& id) {
    return std::any_of(quivels.begin(), quivels.end(), [&](const auto& q) { return q.id == id; });
  };
  // Gone quivels first, from the end.
  for (std::size_t i = rows_.size(); i-- > 0;) {
    if (inNew(rows_[i].quivel.id)) continue;
    beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    endRemoveRows();
  }
  for (std::size_t i = 0; i < quivels.size(); ++i) {
    const auto& quivel = quivels[i];
    // After the removals, every row left is in the new list, and rows before i already match, so a
    // mismatch means the wanted row lies after i or is new.
    if (i >= rows_.size() || rows_[i].quivel.id != quivel.id) {
      const auto found = std::find_if(rows_.begin() + static_cast<std::ptrdiff_t>(i), rows_.end(),
                                      [&](const Row& row) { return row.quivel.id == quivel.id; });
      if (found != rows_.end()) {
        const int from = static_cast<int>(found - rows_.begin());
        // found was searched from i and differs from rows_[i], so from is greater than i, and
        // moving it up to i is a valid move for Qt.
        beginMoveRows({}, from, from, {}, static_cast<int>(i));
        Row moved = std::move(*found);
        rows_.erase(found);
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::move(moved));
        endMoveRows();
      } else {
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
        Row row{quivel, pending.contains(QString::fromStdString(quivel.id)), {}, 0,
                active.contains(QString::fromStdString(quivel.id))};
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), std::move(row));
        endInsertRows();
        measure(i);
        continue;
      }
    }
    Row& row = rows_[i];
    QList<int> roles;
    if (row.quivel.name != quivel.name) roles.push_back(nameRole);
    const bool syncChanged = row.quivel.synced != quivel.synced;
    if (syncChanged) roles.push_back(syncedRole);
    // Roles were collected against the old quivel before it is overwritten here.
    row.quivel = quivel;
    const bool nowPending = pending.contains(QString::fromStdString(quivel.id));
    if (row.pending != nowPending) {
      row.pending = nowPending;
      roles.push_back(pendingRole);
    }
    if (!roles.isEmpty()) changed(i, roles);
    const bool nowActive = active.contains(QString::fromStdString(quivel.id));
    const bool becameActive = nowActive && !row.active;
    row.active = nowActive;
    // Turning sync off also remeasures, which clears the label and voids any running measure.
    if (syncChanged || (becameActive && row.quivel.synced)) measure(i);
  }
}

void PreferencesQuivelRows::setPending(const QSet<QString>& pending) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Only the pending flag is touched here; no row moves or measures.
    const bool nowPending = pending.contains(QString::fromStdString(rows_[i].quivel.id));
    if (rows_[i].pending == nowPending) continue;
    rows_[i].pending = nowPending;
    changed(i, {pendingRole});
  }
}

void PreferencesQuivelRows::measure(std::size_t index) {
  Row& row = rows_[index];
  const std::uint64_t load = ++nextLoad_;
  row.sizeLoad = load;
  // Unsynced rows show nothing, and the stamp above still voids any measure in flight for them.
  const std::string label = row.quivel.synced ? quivelRowMeasuringLabel : "";
  if (row.sizeLabel != label) {
    row.sizeLabel = label;
    changed(index, {sizeLabelRole});
  }
  if (!row.quivel.synced || !sizes_) return;
  const std::string id = row.quivel.id;
  // A watcher that dies with the rows, not then(this, ...): Qt 6.4 asserts in a continuation whose
  // context is gone when the answer comes.
  auto* watcher = new QFutureWatcher<std::optional<std::string>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, load] {
    watcher->deleteLater();
    // A future that ends without a result, such as a cancelled one, leaves the measuring label in
    // place.
    if (watcher->future().resultCount() == 0) return;
    const auto size = watcher->future().result();
    // The row is looked up by id, not by index, since moves and removals may have shifted it
    // meanwhile.
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.quivel.id == id; });
    if (found == rows_.end() || found->sizeLoad != load) return;
    // No size reads as an empty label.
    found->sizeLabel = size.value_or(std::string());
    changed(static_cast<std::size_t>(found - rows_.begin()), {sizeLabelRole});
  });
  watcher->setFuture(sizes_(id));
}

}  // namespace orvane::app::panel
