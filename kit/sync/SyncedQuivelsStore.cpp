/*
 * Keeps the user's chosen quivel ids, and the id of the user they belong to, in a group defaults
 * suite, or in the standard defaults when no suite is given. Every write goes through writeOrLog,
 * so a failed write is logged under the sync category instead of propagating. Only adoptOwner
 * drops a previous user's choice.
 */
#include "kit/sync/SyncedQuivelsStore.h"

#include <utility>

#include "platform/defaults/GroupSuite.h"
#include "platform/log/Log.h"

namespace orvane {
namespace {

log::Logger syncLog() { return log::Logger("app.orvane.desktop", "sync"); }

template <class Write>
void writeOrLog(const char* what, Write&& write) {
  // The logged message reads "orvane sync: could not " followed by what, for example "orvane sync:
  // could not clear the chosen quivels".
  defaults::writeOrLog(syncLog(), std::string("orvane sync: could not ") + what, std::forward<Write>(write));
}

}  // namespace

SyncedQuivelsStore::SyncedQuivelsStore(std::optional<defaults::UserDefaults> suite)
    : defaults_(defaults::groupSuiteOrStandard(
          std::move(suite), syncLog(),
          "orvane sync: SyncedQuivelsStore degraded to .standard \u2014 App Group container unresolved")) {}

std::optional<std::vector<std::string>> SyncedQuivelsStore::checkedIds() const {
  auto read = defaults_.stringList(checkedIdsKey);
  switch (read.status) {
    case defaults::ReadStatus::absent: return std::nullopt;
    // A stored value of the wrong type reads as an empty choice rather than as none, so it looks
    // the same as a list saved empty.
    case defaults::ReadStatus::wrongType: return std::vector<std::string>{};
    case defaults::ReadStatus::value: return std::move(read.value);
  }
  // Reached only if status holds a value outside the three cases.
  return std::nullopt;
}

void SyncedQuivelsStore::setCheckedIds(const std::vector<std::string>& ids) const {
  // The list is stored as its JSON encoding.
  writeOrLog("store the chosen quivels", [&] { defaults_.set(checkedIdsKey, json::encode(ids)); });
}

void SyncedQuivelsStore::clear() const {
  writeOrLog("clear the chosen quivels", [&] { defaults_.remove(checkedIdsKey); });
}

void SyncedQuivelsStore::adoptOwner(const std::string& userId) const {
  writeOrLog("record the owner of the chosen quivels", [&] {
    // One locked edit, so the other program never sees the new owner beside the old user's choice.
    defaults_.update([userId](json::Value& all) {
      const auto owner = all.find(ownerUserIdKey);
      // Only an owner stored as a string that differs from userId clears the choice; when there is
      // no owner, or the owner is not a string, the choice is kept.
      if (owner != all.end() && owner->is_string() && owner->get_ref<const std::string&>() != userId) {
        all.erase(std::string(checkedIdsKey));
      }
      all[std::string(ownerUserIdKey)] = userId;
    });
  });
}

}  // namespace orvane
