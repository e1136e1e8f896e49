/*
 * Mirrors the Transfer model's items, recent Transfers and targets as QML list models, each
 * holding a copy of its rows and refreshing it when the model signals. For items, listChanged
 * diffs the copy against the model to emit the narrowest Qt change: in-place dataChanged, one
 * removed row, appended rows, else a reset. rowChanged refreshes a single row, and currentChanged
 * repaints only the marks of the rows that lose and gain the current id. Recents and targets reset
 * wholesale on every change, and data() reads only the copies.
 */
#include "app/screens/transfer/TransferListModels.h"

#include "app/screens/transfer/TransferScreenTexts.h"
#include "app/transfer/ByteSize.h"
#include "app/transfer/TransferModel.h"

namespace orvane::app::transfer_screens {

namespace {

QString transferListText(const std::string& text) { return QString::fromStdString(text); }

// True when b matches a entry for entry from `from` on, with a's skipped entry left out; entries
// of b past the matched ones are not checked, so a shorter a tests as a prefix of b. Example: a
// ids [A,B,C], b ids [A,C], from 1, skip 1: index 1 is skipped and C matches b[1], so true.
bool transferSameIds(const std::vector<TransferDraftItem>& a, const std::vector<TransferDraftItem>& b, std::size_t from,
             std::size_t skip) {
  // a without its entry at skip (none when skip is past the end) against b, from `from` on.
  for (std::size_t i = from, j = from; i < a.size(); ++i) {
    if (i == skip) continue;
    // Either b ran out while a still has entries, or an id differs at the aligned position.
    if (j >= b.size() || a[i].id != b[j].id) return false;
    ++j;
  }
  return true;
}

}  // namespace

// ---- items ----

TransferItemsList::TransferItemsList(TransferModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model), rows_(model.items()), current_(model.currentItemId()) {
  // itemsChanged takes the diffing path, itemUpdated names one row, and currentItemIdChanged only
  // repaints marks.
  connect(&model_, &TransferModel::itemsChanged, this, &TransferItemsList::listChanged);
  connect(&model_, &TransferModel::itemUpdated, this, &TransferItemsList::rowChanged);
  connect(&model_, &TransferModel::currentItemIdChanged, this, &TransferItemsList::currentChanged);
}

int TransferItemsList::rowCount(const QModelIndex& parent) const {
  // A flat list: no child rows under any valid parent.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TransferItemsList::data(const QModelIndex& index, int role) const {
  // A valid index never has a negative row, so only the upper bound needs checking.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& item = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case idRole: return transferListText(item.id);
    case nameRole: return transferListText(item.name);
    case chipRole: return transferListText(chipText(item.name));
    // An item without a size shows as zero bytes, that is "Zero KB".
    case sizeTextRole: return transferListText(byteCountText(item.size ? byteCount(*item.size) : 0));
    case stateRole: return transferListText(item.state);
    // The mark is worked out on each read from the cached current id, which is why currentChanged
    // must emit markRole for the rows involved.
    case markRole: return QString::fromLatin1(rawValue(itemMark(item, current_)));
    default: return {};
  }
}

// These names are the identifiers QML delegates bind to.
QHash<int, QByteArray> TransferItemsList::roleNames() const {
  return {{idRole, "id"},       {nameRole, "name"},   {chipRole, "chip"},
          {sizeTextRole, "sizeText"}, {stateRole, "state"}, {markRole, "mark"}};
}

void TransferItemsList::listChanged() {
  const auto& next = model_.items();
  const std::size_t before = rows_.size();
  // The same ids in the same order: rows change in place.
  if (next.size() == before && transferSameIds(rows_, next, 0, before)) {
    for (std::size_t i = 0; i < before; ++i) {
      if (rows_[i] == next[i]) continue;
      rows_[i] = next[i];
      emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
    }
    return;
  }
  // One row removed.
  if (next.size() + 1 == before) {
    // gone stops at the first differing id, or at next.size() when the last row went. Example:
    // [A,B,C] to [A,C] stops at 1; [A,B,C] to [A,B] reaches 2, and the check below passes with
    // nothing left to compare.
    std::size_t gone = 0;
    while (gone < next.size() && rows_[gone].id == next[gone].id) ++gone;
    // Confirms that every row after the gap shifted down by one; otherwise more than one row
    // changed, and control falls through to the later cases.
    if (transferSameIds(rows_, next, gone, gone)) {
      beginRemoveRows({}, static_cast<int>(gone), static_cast<int>(gone));
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(gone));
      endRemoveRows();
      return;
    }
  }
  // Rows appended.
  if (next.size() > before && transferSameIds(rows_, next, 0, before)) {
    beginInsertRows({}, static_cast<int>(before), static_cast<int>(next.size() - 1));
    rows_.insert(rows_.end(), next.begin() + static_cast<std::ptrdiff_t>(before), next.end());
    endInsertRows();
    return;
  }
  // Any other change (reordering, several removals, different ids at equal size) resets the whole
  // model.
  beginResetModel();
  rows_ = next;
  endResetModel();
}

void TransferItemsList::rowChanged(int row) {
  const auto& items = model_.items();
  // A row outside either copy means the two lists are out of step, so the full diff runs instead.
  if (row < 0 || static_cast<std::size_t>(row) >= items.size() || static_cast<std::size_t>(row) >= rows_.size())
    return listChanged();
  rows_[static_cast<std::size_t>(row)] = items[static_cast<std::size_t>(row)];
  emit dataChanged(index(row), index(row));
}

void TransferItemsList::currentChanged() {
  // The old row is found before current_ changes. Both rows get a markRole-only dataChanged, and a
  // -1 (no current id, or an id not listed) is skipped.
  const int before = rowOf(current_);
  current_ = model_.currentItemId();
  const int now = rowOf(current_);
  for (const int row : {before, now})
    if (row >= 0) emit dataChanged(index(row), index(row), {markRole});
}

// Linear search by id; -1 for no id or for an id not among the rows.
int TransferItemsList::rowOf(const std::optional<std::string>& id) const {
  if (!id) return -1;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == *id) return static_cast<int>(i);
  return -1;
}

// ---- recent Transfers ----

TransferRecentsList::TransferRecentsList(TransferModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model), rows_(model.recentTransfers()) {
  // Recent Transfers are not diffed: every change replaces all rows under a model reset.
  connect(&model_, &TransferModel::recentTransfersChanged, this, [this] {
    beginResetModel();
    rows_ = model_.recentTransfers();
    endResetModel();
  });
}

int TransferRecentsList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TransferRecentsList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case idRole: return transferListText(row.transfer.id);
    case quivelIdRole: return transferListText(row.quivelId);
    case filesCountRole: return static_cast<qint64>(row.filesCount);
    case foldersCountRole: return static_cast<qint64>(row.foldersCount);
    case downloadCountRole: return static_cast<qint64>(row.downloadCount);
    default: return {};
  }
}

QHash<int, QByteArray> TransferRecentsList::roleNames() const {
  return {{idRole, "id"},
          {quivelIdRole, "quivelId"},
          {filesCountRole, "filesCount"},
          {foldersCountRole, "foldersCount"},
          {downloadCountRole, "downloadCount"}};
}

// ---- targets ----

TransferTargetsList::TransferTargetsList(TransferModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model), rows_(model.availableTargets()) {
  connect(&model_, &TransferModel::availableTargetsChanged, this, [this] {
    beginResetModel();
    rows_ = model_.availableTargets();
    endResetModel();
  });
}

int TransferTargetsList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TransferTargetsList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case idRole: return transferListText(row.id);
    case nameRole: return transferListText(row.name);
    case usernameRole: return transferListText(row.username);
    default: return {};
  }
}

QHash<int, QByteArray> TransferTargetsList::roleNames() const {
  return {{idRole, "id"}, {nameRole, "name"}, {usernameRole, "username"}};
}

}  // namespace orvane::app::transfer_screens
