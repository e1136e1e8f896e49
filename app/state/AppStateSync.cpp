// The start of sync and the quivel list: startSync, the list request, the system's domains,
// refresh and resync.

#include <set>

#include "app/state/AppState.h"
#include "app/state/AppStateLog.h"
#include "app/state/AsyncSteps.h"
#include "app/state/SyncDomainPlanner.h"
#include "kit/sync/SyncedQuivelsStore.h"
#include "kit/transfer/TransferTarget.h"
#include "platform/defaults/DefaultsError.h"

namespace orvane::app {

// Every path ends done exactly once: it waits for any sign-out clean-up, fetches the list, saves
// it, reads the system's domains, removes the planned domains one at a time, then activates each
// wanted quivel one at a time, and reveals the folder last. Each asynchronous step checks the
// captured generation first, so a sign-out or new session met midway ends the chain early.
QFuture<void> AppState::startSync() {
  // While terms are pending nothing starts; acceptTerms clears that flag and then calls startSync
  // itself.
  if (!session_.isSignedIn() || needsTermsAcceptance_) return QtFuture::makeReadyFuture();
  Completion<> done;
  const auto generation = sessionGeneration_;
  (void)sharedSyncDatabase();  // opens it while the list is fetched

  auto afterCleanup = [this, done, generation] {
    thenOn(fetchQuivels(), this, [this, done, generation](Outcome<std::vector<QuivelDTO>> fetched) {
      if (!isCurrent(generation)) return done.finish();
      if (!fetched.ok()) {
        syncLog().error("orvane sync: failed to fetch quivels, sync not started: " + log::errorText(fetched.error));
        return done.finish();
      }
      const auto quivels = std::move(*fetched.value);
      // An empty list changes nothing, so the available quivels and the transfer-target snapshot
      // from before are kept.
      if (quivels.empty()) {
        syncLog().notice("orvane sync: no quivels for this account, nothing to sync");
        return done.finish();
      }
      applyQuivels(quivels);
      // No checked list means every listed quivel is wanted: with quivels a, b, c and checked {a,
      // c}, wanted is a and c; with no list, all three.
      const auto checked = SyncedQuivelsStore(places_.groupDefaults()).checkedIds();
      thenOn(readSystemDomains(), this, [this, done, generation, quivels,
                                      checked](std::map<std::string, std::string> existing) {
        if (!isCurrent(generation)) return done.finish();
        std::vector<std::pair<std::string, std::optional<std::string>>> removals;
        for (const auto& action : SyncDomainPlanner::plan(quivels, checked, existing))
          if (action.kind == SyncDomainPlanner::Action::Kind::remove)
            removals.emplace_back(action.quivelId, existing[action.quivelId]);
        // Adds and renames need no step of their own: activation registers every wanted quivel's
        // domain under its current name.
        std::vector<QuivelDTO> wanted;
        std::set<std::string> checkedSet;
        if (checked) checkedSet.insert(checked->begin(), checked->end());
        for (const auto& quivel : quivels)
          if (!checked || checkedSet.contains(quivel.id)) wanted.push_back(quivel);
        // Removals finish before any activation starts.
        removeEach(std::move(removals), 0, generation, [this, done, generation, wanted] {
          if (!isCurrent(generation)) return done.finish();
          activateEach(wanted, 0, generation, [this, done, generation] {
            if (isCurrent(generation)) revealOnFirstActivation();
            done.finish();
          });
        });
      });
    });
  };

  // go is false only when the clean-up outlasts the wait limit; the sync then does not start and
  // the clean-up task stays recorded.
  waitForCleanup("orvane sync: startSync ABORTED \u2014 cleanup still running after 30s (retry later; quit clears)",
                 [this, done, generation, afterCleanup](bool go) {
                   if (!go || !isCurrent(generation)) return done.finish();
                   afterCleanup();
                 });
  return done.future();
}

// With no clean-up task, next runs at once, synchronously. Otherwise next runs on this object's
// thread once the task ends or the limit passes.
void AppState::waitForCleanup(std::string abortLine, std::function<void(bool go)> next) {
  if (!cleanupTask_) return next(true);
  // The key tells whether the task found after the wait is still the one waited for.
  const auto cleanupKey = cleanupTaskKey_;
  thenOn(waitForTask(*cleanupTask_, cleanupWaitLimit), this, [this, cleanupKey, abortLine, next](bool finished) {
    if (!finished) {
      syncLog().error(abortLine);
      return next(false);
    }
    // A sign-out during the wait started a clean-up of its own: that one stays.
    if (cleanupTaskKey_ == cleanupKey) setCleanupTask(std::nullopt);
    next(true);
  });
}

// A response with no data becomes an empty list, which callers treat as having no quivels; a
// thrown error comes back as the Outcome's error.
QFuture<Outcome<std::vector<QuivelDTO>>> AppState::fetchQuivels() {
  return onWorker([api = apiClient_, stop = stopToken()] {
    auto envelope = api->getList<std::vector<QuivelDTO>>("quivels", std::nullopt, {}, {{"x-version", "1"}}, stop);
    return envelope.data.value_or(std::vector<QuivelDTO>{});
  });
}

// Each quivel's id, username and name go into the transfer-target snapshot, replacing the one
// saved before.
void AppState::applyQuivels(const std::vector<QuivelDTO>& quivels) {
  setAvailableQuivels(quivels);
  std::vector<TransferTarget> targets;
  for (const auto& quivel : quivels) targets.push_back(TransferTarget{quivel.id, quivel.username, quivel.name});
  TransferTargetStore(places_.groupDefaults()).saveSnapshot(targets);
}

// The active domains are copied here on the main thread before the listing runs on the worker. If
// the listing fails, only the active ones are returned. Otherwise active names override the
// system's: system {a: "Old"} with active {a: "New", b: "B"} gives {a: "New", b: "B"}.
QFuture<std::map<std::string, std::string>> AppState::readSystemDomains() {
  std::map<std::string, std::string> active;
  for (const auto& [id, domain] : activeDomains_) active[id] = domain.displayName;
  auto listing = onWorker([manager = domains_, stop = stopToken()] { return manager->list(stop); });
  return thenOn(listing, this, [active](Outcome<std::vector<fileprovider::Domain>> listed) {
    if (!listed.ok()) {
      syncLog().error("orvane sync: failed to read system File Provider domains for planning: " +
                      log::errorText(listed.error));
      return active;
    }
    std::map<std::string, std::string> table;
    for (const auto& domain : *listed.value) table[domain.identifier] = domain.displayName;
    for (const auto& [id, name] : active) table[id] = name;
    return table;
  });
}

// afterEnd moves on whether a removal finished, failed or was cancelled, so one bad domain never
// stalls the rest; only a session change stops the chain.
void AppState::removeEach(std::vector<std::pair<std::string, std::optional<std::string>>> removals,
                          std::size_t index, std::uint64_t generation, std::function<void()> done) {
  if (index >= removals.size()) return done();
  const auto [id, name] = removals[index];
  afterEnd(removeQuivelDomain(id, name), this, [this, removals, index, generation, done] {
    if (!isCurrent(generation)) return done();
    removeEach(removals, index + 1, generation, done);
  });
}

// Position n of the wanted list sets the first poll's delay; a quivel unchecked meanwhile is skipped
// and keeps its position.
void AppState::activateEach(std::vector<QuivelDTO> wanted, std::size_t index, std::uint64_t generation,
                            std::function<void()> done) {
  if (index >= wanted.size()) return done();
  // The checked list is read again before each activation, since it may change while earlier
  // quivels are being activated.
  const auto checked = SyncedQuivelsStore(places_.groupDefaults()).checkedIds();
  const auto& quivel = wanted[index];
  auto next = [this, wanted, index, generation, done] {
    if (!isCurrent(generation)) return done();
    activateEach(wanted, index + 1, generation, done);
  };
  // A quivel is skipped only when a checked list exists and lacks its id.
  if (checked && std::find(checked->begin(), checked->end(), quivel.id) == checked->end()) return next();
  afterEnd(activateQuivel(quivel, static_cast<int>(index)), this, next);
}

// The flag is written before the folder opens; if storing it fails, the folder still opens now and
// will open again on a later first activation.
void AppState::revealOnFirstActivation() {
  if (activeDomains_.empty()) return;
  const auto opened = places_.standardDefaults.boolean(didOpenFolderKey);
  if (opened.value.value_or(false)) return;
  try {
    places_.standardDefaults.set(didOpenFolderKey, json::Value(true));
  } catch (const defaults::DefaultsError& e) {
    syncLog().error(std::string("orvane sync: could not record the first folder reveal: ") + e.what());
  }
  openOrvaneFolder();
}

// Unlike startSync, no clean-up wait and no activation happen here. A failed fetch or an empty
// list ends it with nothing removed, so an empty answer never takes down active domains.
QFuture<void> AppState::refreshQuivels() {
  if (!session_.isSignedIn()) return QtFuture::makeReadyFuture();
  Completion<> done;
  const auto generation = sessionGeneration_;
  thenOn(fetchQuivels(), this, [this, done, generation](Outcome<std::vector<QuivelDTO>> fetched) {
    if (!isCurrent(generation) || !fetched.ok() || fetched.value->empty()) return done.finish();
    const auto& quivels = *fetched.value;
    applyQuivels(quivels);
    std::set<std::string> listed;
    for (const auto& quivel : quivels) listed.insert(quivel.id);
    std::vector<std::pair<std::string, std::optional<std::string>>> gone;
    for (const auto& [id, domain] : activeDomains_)
      if (!listed.contains(id)) gone.emplace_back(id, std::nullopt);
    removeEach(gone, 0, generation, [this, done, generation, gone] {
      if (!isCurrent(generation)) return done.finish();
      if (!gone.empty()) {
        SyncedQuivelsStore store(places_.groupDefaults());
        // With no checked list there is nothing to prune: every quivel stays wanted.
        if (auto checked = store.checkedIds()) {
          std::erase_if(*checked, [&](const std::string& id) {
            return std::any_of(gone.begin(), gone.end(), [&](const auto& g) { return g.first == id; });
          });
          store.setCheckedIds(*checked);
        }
      }
      afterEnd(reconcilePrune(), this, [done] { done.finish(); });
    });
  });
  return done.future();
}

// The hint sockets reconnect first; startSync then runs, and refreshQuivels only after it ends and
// only while the session is unchanged.
QFuture<void> AppState::reconnectAndResync() {
  if (!session_.isSignedIn()) return QtFuture::makeReadyFuture();
  Completion<> done;
  const auto generation = sessionGeneration_;
  hintSockets_->reconnectAll();
  afterEnd(startSync(), this, [this, done, generation] {
    if (!isCurrent(generation)) return done.finish();
    afterEnd(refreshQuivels(), this, [done] { done.finish(); });
  });
  return done.future();
}

}  // namespace orvane::app
