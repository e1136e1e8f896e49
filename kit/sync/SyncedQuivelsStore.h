#pragma once

// The quivels the user chose to synchronise, and whose choice it is, kept in the application-group
// defaults so both programs see it. No operation throws: a write that fails is logged and the choice
// simply is not kept.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/defaults/UserDefaults.h"

namespace orvane {

class SyncedQuivelsStore {
 public:
  static constexpr std::string_view checkedIdsKey = "syncedQuivelIds";
  static constexpr std::string_view ownerUserIdKey = "syncedQuivelsOwnerUserId";

  // Without a suite (no application-group container) the standard defaults serve, and the system
  // log says so once.
  explicit SyncedQuivelsStore(std::optional<defaults::UserDefaults> suite);

  const defaults::UserDefaults& defaults() const { return defaults_; }

  // Absent when nothing is stored; empty when what is stored is not a list of strings.
  std::optional<std::vector<std::string>> checkedIds() const;
  void setCheckedIds(const std::vector<std::string>& ids) const;
  // Forgets the choice; the owner stays.
  void clear() const;
  // Makes userId the owner. Another user's choice is dropped first; a choice stored before any owner
  // was recorded is kept.
  void adoptOwner(const std::string& userId) const;

 private:
  defaults::UserDefaults defaults_;
};

}  // namespace orvane
