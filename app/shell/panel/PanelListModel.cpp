/*
 * Holds rows as QVariantMaps and exposes the i-th name in `roles_` as role Qt::UserRole + 1 + i.
 * setRows compares the incoming rows against `rows_` in one of two ways. When `keyRole_` is empty,
 * it compares position by position. Otherwise it compares by key: first removals, then, in the new
 * order, an insert or a move for each row, followed by an update of the roles that differ.
 */
#include "app/shell/panel/PanelListModel.h"

#include <QSet>

namespace orvane::app::panel {

PanelListModel::PanelListModel(QList<QByteArray> roles, QByteArray keyRole, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)), keyRole_(std::move(keyRole)) {}

int PanelListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant PanelListModel::data(const QModelIndex& index, int role) const {
  const int at = index.row();
  // Role numbers map back to names: for example, Qt::UserRole + 3 reads roles_[2].
  const int name = role - Qt::UserRole - 1;
  if (index.parent().isValid() || at < 0 || at >= count() || name < 0 || name >= roles_.size()) return {};
  return rows_[std::size_t(at)].value(QString::fromLatin1(roles_[name]));
}

QHash<int, QByteArray> PanelListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + 1 + i, roles_[i]);
  return names;
}

QVariantMap PanelListModel::get(int row) const {
  if (row < 0 || row >= count()) return {};
  return rows_[std::size_t(row)];
}

QVariant PanelListModel::keyOf(const QVariantMap& row, int position) const {
  // In position mode the key is simply the position the caller passes in.
  return keyRole_.isEmpty() ? QVariant(position) : row.value(QString::fromLatin1(keyRole_));
}

int PanelListModel::find(const QVariant& key, int from) const {
  for (int i = from; i < count(); ++i)
    if (keyOf(rows_[std::size_t(i)], i) == key) return i;
  return -1;
}

void PanelListModel::setRows(std::vector<QVariantMap> incoming) {
  const int before = count();
  if (keyRole_.isEmpty()) {
    // Keyed by position: the common prefix is updated, the tail grows or shrinks.
    const int kept = std::min(before, int(incoming.size()));
    // The tail is removed before the prefix is updated, so the dataChanged indices below all refer
    // to rows that remain.
    if (int(incoming.size()) < before) {
      beginRemoveRows({}, kept, before - 1);
      rows_.resize(std::size_t(kept));
      endRemoveRows();
    }
    for (int i = 0; i < kept; ++i) {
      if (rows_[std::size_t(i)] == incoming[std::size_t(i)]) continue;
      rows_[std::size_t(i)] = incoming[std::size_t(i)];
      emit dataChanged(index(i), index(i));
    }
    if (int(incoming.size()) > kept) {
      beginInsertRows({}, kept, int(incoming.size()) - 1);
      rows_.insert(rows_.end(), incoming.begin() + kept, incoming.end());
      endInsertRows();
    }
    if (count() != before) emit countChanged();
    return;
  }

  // Unique keys, first one wins.
  QSet<QString> seen;
  std::vector<QVariantMap> wanted;
  for (auto& row : incoming) {
    // Keys are compared as strings here, so the values 1 and "1" count as the same key. The
    // position argument is unused because this branch always has a key role.
    const QString key = keyOf(row, 0).toString();
    if (seen.contains(key)) continue;
    seen.insert(key);
    wanted.push_back(std::move(row));
  }
  // Rows whose key left, from the back so positions stay valid.
  for (int i = count() - 1; i >= 0; --i) {
    if (seen.contains(keyOf(rows_[std::size_t(i)], i).toString())) continue;
    beginRemoveRows({}, i, i);
    rows_.erase(rows_.begin() + i);
    endRemoveRows();
  }
  // Invariant: rows_[0..i) already matches wanted[0..i). Every key left in `rows_` is in `seen`,
  // so find can start at i.
  for (int i = 0; i < int(wanted.size()); ++i) {
    const QVariantMap& row = wanted[std::size_t(i)];
    const QVariant key = keyOf(row, i);
    const int at = find(key, i);
    if (at < 0) {
      beginInsertRows({}, i, i);
      rows_.insert(rows_.begin() + i, row);
      endInsertRows();
      continue;
    }
    if (at != i) {
      // Because at > i, destination i is correct both in the old numbering that beginMoveRows
      // expects and as the row's final place.
      beginMoveRows({}, at, at, {}, i);
      QVariantMap moved = std::move(rows_[std::size_t(at)]);
      rows_.erase(rows_.begin() + at);
      rows_.insert(rows_.begin() + i, std::move(moved));
      endMoveRows();
    }
    if (rows_[std::size_t(i)] != row) {
      QList<int> changed;
      for (int r = 0; r < roles_.size(); ++r) {
        const QString name = QString::fromLatin1(roles_[r]);
        if (rows_[std::size_t(i)].value(name) != row.value(name)) changed.push_back(Qt::UserRole + 1 + r);
      }
      rows_[std::size_t(i)] = row;
      // Only the roles whose values differ are reported, so bindings on unchanged roles are not
      // re-evaluated.
      emit dataChanged(index(i), index(i), changed);
    }
  }
  // countChanged is emitted at most once, after all the steps, and only when the length actually
  // differs.
  if (count() != before) emit countChanged();
}

}  // namespace orvane::app::panel
