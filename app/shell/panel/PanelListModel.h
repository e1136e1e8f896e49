#pragma once

// One list of the panel for QML: rows of named values (the role names), each row known by a key.
// setRows() brings the list to a new content with the fewest changes a view sees: rows whose key
// left are removed, new keys inserted, moved keys moved, and a row whose key stays but whose values
// changed is updated in place (dataChanged with the changed roles only). The list is never reset, so
// a view keeps its delegates, their hover states and its scroll position.
//
// A row's key is the value of its key role; a list whose rows are known by their position (the
// activity feed, the conflict cards) uses the position as its key. Keys within one list are unique:
// a later row with a key already seen is dropped.
//
// Main thread only.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace orvane::app::panel {

class PanelListModel final : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the panel's view models")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  // roles: the value names of a row, in role order. keyRole: the name whose value keys a row; empty
  // to key rows by their position.
  PanelListModel(QList<QByteArray> roles, QByteArray keyRole, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return int(rows_.size()); }
  // A row's values; an empty map out of range.
  Q_INVOKABLE QVariantMap get(int row) const;
  const std::vector<QVariantMap>& rows() const { return rows_; }

  void setRows(std::vector<QVariantMap> rows);

 signals:
  void countChanged();

 private:
  QVariant keyOf(const QVariantMap& row, int position) const;
  int find(const QVariant& key, int from) const;

  const QList<QByteArray> roles_;
  const QByteArray keyRole_;
  std::vector<QVariantMap> rows_;
};

}  // namespace orvane::app::panel
