#pragma once

// The rows of the preferences' quivel list: every quivel of the account with whether it is synced,
// whether its sync change is running (pending) and, while synced, the space its downloaded files
// take. `update` brings the rows to a new list in place: a changed row changes alone, a new quivel
// is inserted, a gone one removed; the list is never rebuilt.
//
// Size labels: a synced row reads "—" while its size is measured, then the measure, or nothing
// when there is none; an unsynced row reads nothing. A row measures when it appears, again each
// time it becomes synced, and again when its quivel's domain becomes active while it is synced (a
// quivel just turned on is synced before its folder exists, and measures as nothing until then);
// a measure still running when the row leaves or changes is dropped.
//
// Main thread only.

#include <QAbstractListModel>
#include <QFuture>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/panel/PanelModel.h"

namespace orvane::app::panel {

class PreferencesQuivelRows : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the preferences view model")

 public:
  enum Role { idRole = Qt::UserRole + 1, nameRole, syncedRole, pendingRole, sizeLabelRole };
  using SizeSource = std::function<QFuture<std::optional<std::string>>(const std::string& quivelId)>;

  struct Row {
    PanelModel::QuivelRow quivel;
    bool pending = false;
    std::string sizeLabel;
    std::uint64_t sizeLoad = 0;  // the row's current measure; an answer to an older one is dropped
    bool active = false;         // its domain was active at the last update
  };

  explicit PreferencesQuivelRows(SizeSource sizes, QObject* parent = nullptr);

  // active: the quivels whose domains are active, whose folders can be measured.
  void update(const std::vector<PanelModel::QuivelRow>& quivels, const QSet<QString>& pending,
              const QSet<QString>& active);
  void setPending(const QSet<QString>& pending);
  const std::vector<Row>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  void measure(std::size_t index);
  void changed(std::size_t index, const QList<int>& roles);

  const SizeSource sizes_;
  std::vector<Row> rows_;
  std::uint64_t nextLoad_ = 0;
};

}  // namespace orvane::app::panel
