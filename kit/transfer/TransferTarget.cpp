/*
 * Keeps the Transfer target list as JSON bytes and the default target id as a string, in the group
 * suite or, without one, the standard defaults. Each write goes to defaults::writeOrLog with a
 * message for the transfer log. Reads turn a missing or undecodable snapshot into an empty list.
 * resolvedDefault joins the two keys by looking the stored id up in a freshly loaded snapshot.
 */
#include "kit/transfer/TransferTarget.h"

#include <utility>

#include "kit/transfer/TransferLog.h"
#include "platform/defaults/GroupSuite.h"
#include "platform/json/JSON.h"

namespace orvane {
namespace {

// Builds the log message by prefixing what: "store the Transfer targets" becomes "orvane transfer:
// could not store the Transfer targets".
template <class Write>
void writeTargetsOrLog(const char* what, Write&& write) {
  defaults::writeOrLog(transferLog(), std::string("orvane transfer: could not ") + what, std::forward<Write>(write));
}

}  // namespace

TransferTargetStore::TransferTargetStore(std::optional<defaults::UserDefaults> suite)
    : defaults_(defaults::groupSuiteOrStandard(
          std::move(suite), transferLog(),
          "orvane transfer: TransferTargetStore degraded to .standard \u2014 App Group container unresolved")) {}

void TransferTargetStore::saveSnapshot(const std::vector<TransferTarget>& targets) const {
  std::string encoded;
  try {
    encoded = json::encodeBytes(targets);
  } catch (const json::EncodingError&) {
    // Returns before any write, so an encoding failure leaves the stored snapshot as it was.
    return;
  }
  writeTargetsOrLog("store the Transfer targets",
             [&] { defaults_.setData(snapshotKey, defaults::Bytes(encoded.begin(), encoded.end())); });
}

std::vector<TransferTarget> TransferTargetStore::loadSnapshot() const {
  const auto stored = defaults_.data(snapshotKey);
  if (!stored.value) return {};
  try {
    // Views the stored bytes as characters without copying them, since the JSON decoder takes
    // text.
    const std::string_view bytes(reinterpret_cast<const char*>(stored.value->data()), stored.value->size());
    return json::decodeBytes<std::vector<TransferTarget>>(bytes);
  } catch (const json::DecodingError&) {
    return {};
  }
}

void TransferTargetStore::clearSnapshot() const {
  writeTargetsOrLog("clear the Transfer targets", [&] { defaults_.remove(snapshotKey); });
}

void TransferTargetStore::saveDefaultQuivelId(const std::optional<std::string>& id) const {
  writeTargetsOrLog("store the default Transfer target", [&] {
    if (id) {
      defaults_.set(defaultIdKey, json::Value(*id));
    } else {
      defaults_.remove(defaultIdKey);
    }
  });
}

std::optional<std::string> TransferTargetStore::defaultQuivelId() const { return defaults_.string(defaultIdKey).value; }

std::optional<TransferTarget> TransferTargetStore::resolvedDefault(
    const std::optional<TransferTarget>& fallback) const {
  const auto id = defaultQuivelId();
  if (!id) return fallback;
  // Each call decodes the snapshot again. The first target with the id wins, so a later duplicate
  // id is never returned.
  for (auto& target : loadSnapshot()) {
    if (target.id == *id) return std::move(target);
  }
  return fallback;
}

}  // namespace orvane
