/*
 * Declares three read-only list models over one TransferModel. Each keeps a std::vector copy of
 * its rows, taken at construction, and holds the model by reference, so no list may outlive its
 * model. Only the items list tracks extra state: the current item id, which decides each row's
 * mark.
 */
#pragma once

// The Transfer model's lists as QML list models with named roles. The items' rows change in
// place: an upload's mark or state updates its one row, a removal removes one row, staging
// appends rows; only a list of other ids is reset.

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <string>
#include <vector>

#include "kit/transfer/TransferDraft.h"
#include "kit/transfer/TransferRecords.h"
#include "kit/transfer/TransferTarget.h"

namespace orvane::app {
class TransferModel;
}

namespace orvane::app::transfer_screens {

class TransferItemsList final : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the Transfer model's items")

 public:
  // Roles start after Qt::UserRole so they never clash with Qt's built-in roles.
  enum Role { idRole = Qt::UserRole + 1, nameRole, chipRole, sizeTextRole, stateRole, markRole };
  explicit TransferItemsList(TransferModel& model, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  // Slots for the model's three item signals; private, because only the constructor's connections
  // call them.
  void listChanged();
  void rowChanged(int row);
  void currentChanged();
  int rowOf(const std::optional<std::string>& id) const;

  TransferModel& model_;
  std::vector<TransferDraftItem> rows_;
  // A copy of the model's current item id, kept so the row losing the mark can still be found
  // after the model moves on.
  std::optional<std::string> current_;
};

class TransferRecentsList final : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the Transfer model's recent Transfers")

 public:
  enum Role { idRole = Qt::UserRole + 1, quivelIdRole, filesCountRole, foldersCountRole, downloadCountRole };
  explicit TransferRecentsList(TransferModel& model, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  TransferModel& model_;
  // Copies of the model's rows, replaced whole on each change.
  std::vector<TransferHistoryRow> rows_;
};

class TransferTargetsList final : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the Transfer model's targets")

 public:
  enum Role { idRole = Qt::UserRole + 1, nameRole, usernameRole };
  explicit TransferTargetsList(TransferModel& model, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  TransferModel& model_;
  std::vector<TransferTarget> rows_;
};

}  // namespace orvane::app::transfer_screens
