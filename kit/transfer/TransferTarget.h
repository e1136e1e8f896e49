#pragma once

// The quivels that can receive a Transfer and the user's default among them, kept in the
// application-group defaults: the application writes them, the file provider reads them when it
// stages a Transfer from the file manager. No operation throws.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/defaults/UserDefaults.h"
#include "platform/record/Equality.h"
#include "platform/record/Fields.h"

namespace orvane {

struct TransferTarget {
  std::string id;
  std::string username;  // names the quivel's web host
  std::string name;

  static constexpr auto fields() {
    using T = TransferTarget;
    return std::make_tuple(record::field("id", &T::id), record::field("username", &T::username),
                           record::field("name", &T::name));
  }
  friend bool operator==(const TransferTarget& a, const TransferTarget& b) { return record::equal(a, b); }
};

class TransferTargetStore {
 public:
  static constexpr std::string_view snapshotKey = "transferQuivelSnapshot";
  static constexpr std::string_view defaultIdKey = "transferDefaultQuivelId";

  // Without a suite (no application-group container) the standard defaults serve, and the system
  // log says so.
  explicit TransferTargetStore(std::optional<defaults::UserDefaults> suite);

  const defaults::UserDefaults& defaults() const { return defaults_; }

  // Replaces the snapshot. Targets that cannot be encoded leave the previous snapshot in place.
  void saveSnapshot(const std::vector<TransferTarget>& targets) const;
  // Empty when nothing is stored or what is stored does not decode.
  std::vector<TransferTarget> loadSnapshot() const;
  void clearSnapshot() const;

  // None removes the default.
  void saveDefaultQuivelId(const std::optional<std::string>& id) const;
  std::optional<std::string> defaultQuivelId() const;

  // The snapshot's target named by the default id; fallback when no default is stored or the
  // snapshot does not hold it.
  std::optional<TransferTarget> resolvedDefault(const std::optional<TransferTarget>& fallback) const;

 private:
  defaults::UserDefaults defaults_;
};

}  // namespace orvane
