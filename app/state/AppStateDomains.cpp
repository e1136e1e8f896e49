// Activation and removal of a quivel's domain, the preference toggle, the signals to the system
// and the accessible-subtree prune.

#include <QCoreApplication>
#include <algorithm>

#include "app/state/AppState.h"
#include "app/state/AppStateLog.h"
#include "app/state/AsyncSteps.h"
#include "app/state/RemovalAnswer.h"
#include "app/state/SyncCoordinator.h"
#include "app/state/TimeLimits.h"
#include "kit/sync/BootstrapService.h"
#include "kit/sync/FeedIngestor.h"
#include "kit/sync/SubtreeReconciler.h"
#include "kit/sync/SyncedQuivelsStore.h"
#include "platform/fileprovider/FileProviderDomainsError.h"
#include "platform/text/UnicodeText.h"

namespace orvane::app {
namespace {

// Everything under the root changed: the root and every container, applied count 1.
IngestSummary wholeQuivelSummary(std::set<std::string> containers) {
  IngestSummary summary;
  summary.changedParentIds = std::move(containers);
  summary.appliedCount = 1;
  return summary;
}

// What the activation signal needs from the mirror.
struct MirrorMarks {
  bool hasCursor = false;
  std::set<std::string> containerIds;
};

// The mirror as it stood before the accessible listing was asked for, and that listing.
struct PruneInput {
  std::vector<SyncItem> mirror;
  AccessibleContainerListing listing;
};

// The last owner may let go inside one of the coordinator's own callbacks (a future it finished
// runs our continuation at once): the coordinator is deleted on the next turn of the event loop.
std::shared_ptr<SyncCoordinator> makeCoordinator(SyncCoordinatorSetup setup) {
  return std::shared_ptr<SyncCoordinator>(new SyncCoordinator(std::move(setup)), [](SyncCoordinator* coordinator) {
    auto* app = QCoreApplication::instance();
    if (!app || !QMetaObject::invokeMethod(app, [coordinator] { delete coordinator; }, Qt::QueuedConnection))
      delete coordinator;
  });
}

}  // namespace

void AppState::afterDelay(std::chrono::nanoseconds delay, std::function<void()> action) {
  const auto key = nextTimerKey_++;
  pendingTimers_[key] = clock_->startTimer(delay, [this, key, action = std::move(action)] {
    auto self = pendingTimers_.extract(key);  // this timer, released once the action is done
    action();
  });
}

bool AppState::isQuivelsCoordinator(const std::string& id, const std::shared_ptr<SyncCoordinator>& coordinator) const {
  auto found = syncCoordinators_.find(id);
  return found != syncCoordinators_.end() && found->second == coordinator;
}

void AppState::retire(const std::string& id, std::shared_ptr<SyncCoordinator> coordinator) {
  retiring_[id] = coordinator;
  afterEnd(coordinator->whenIdle(), this, [this, id, coordinator] {
    if (auto found = retiring_.find(id); found != retiring_.end() && found->second == coordinator) retiring_.erase(found);
  });
}

// ---- activation ----

QFuture<void> AppState::activateQuivel(const QuivelDTO& quivel, int index) {
  Completion<> done;
  const auto generation = sessionGeneration_;
  const auto found = syncCoordinators_.find(quivel.id);
  std::shared_ptr<SyncCoordinator> before = found == syncCoordinators_.end() ? nullptr : found->second;
  thenOn(openSharedSyncDatabase(), this, [this, done, generation, quivel, index,
                                       before](std::shared_ptr<const SyncDatabase> database) {
    if (!database || !isCurrent(generation)) return done.finish();
    // The first open may take a while: a quivel unchecked or removed meanwhile is left alone.
    const auto checked = SyncedQuivelsStore(places_.groupDefaults()).checkedIds();
    if ((before && !isQuivelsCoordinator(quivel.id, before)) ||
        (checked && std::find(checked->begin(), checked->end(), quivel.id) == checked->end()))
      return done.finish();
    activateWith(database, quivel, index, generation, done);
  });
  return done.future();
}

void AppState::activateWith(std::shared_ptr<const SyncDatabase> database, const QuivelDTO& quivel, int index,
                            std::uint64_t generation, Completion<> done) {
  std::shared_ptr<SyncCoordinator> coordinator;
  if (auto found = syncCoordinators_.find(quivel.id); found != syncCoordinators_.end()) {
    coordinator = found->second;
  } else {
    auto notifier = makeConflictNotifier_ ? makeConflictNotifier_(database) : nullptr;
    coordinator = makeCoordinator(SyncCoordinatorSetup{
        database, apiClient_, environment_.webBaseURL().string(), SyncCoordinator::initialPollDelayFor(index),
        notifier ? notifier : std::make_shared<NoConflictNotifier>(), clock_});
    auto coordinators = syncCoordinators_;
    coordinators[quivel.id] = coordinator;
    setSyncCoordinators(std::move(coordinators));
  }

  const fileprovider::Domain domain{quivel.id, quivel.name};
  QPointer<AppState> self(this);
  coordinator->setOnChanges([self, domain](const IngestSummary& summary) {
    if (self) self->signalEnumerators(domain, summary);
  });
  coordinator->setOnRecovered([self, domain] {
    if (self) self->signalErrorsResolved(domain);
  });

  // A stopped coordinator of this quivel that is still in a kit call goes first.
  auto retiring = retiring_.find(quivel.id);
  auto before = retiring == retiring_.end() || retiring->second == coordinator ? QtFuture::makeReadyFuture()
                                                                                : retiring->second->whenIdle();
  afterEnd(before, this, [this, done, generation, coordinator, domain, quivel] {
    if (!isCurrent(generation) || !isQuivelsCoordinator(quivel.id, coordinator)) return done.finish();
    auto started = coordinator->start(quivel.id, quivel);
    // The user's pause holds for a quivel started after it too.
    if (syncPaused_) coordinator->pause();
    afterEnd(started, this, [this, done, generation, coordinator, domain] {
      // Unchecked or removed during the start: the stopped coordinator registers nothing.
      if (!isCurrent(generation) || !isQuivelsCoordinator(domain.identifier, coordinator)) return done.finish();
      registerDomain(coordinator, domain, generation, [done] { done.finish(); });
    });
  });
}

// Adds the domain unless the system holds it under the same name already; then the rest of the
// activation.
void AppState::registerDomain(std::shared_ptr<SyncCoordinator> coordinator, fileprovider::Domain domain,
                              std::uint64_t generation, std::function<void()> done) {
  auto listing = onWorker([manager = domains_, stop = stopToken()] { return manager->list(stop); });
  using Listed = Outcome<std::vector<fileprovider::Domain>>;
  thenOn(listing, this, [this, done, generation, coordinator, domain](Listed listed) {
    if (!isCurrent(generation) || !isQuivelsCoordinator(domain.identifier, coordinator)) return done();
    const bool registered =
        listed.ok() && std::any_of(listed.value->begin(), listed.value->end(), [&](const auto& d) {
          return d.identifier == domain.identifier && text::equal(d.displayName, domain.displayName);
        });
    if (registered) {
      syncLog().notice("orvane sync: domain " + domain.identifier +
                       " already registered with same displayName, skipping re-add");
      auto domains = activeDomains_;
      domains[domain.identifier] = domain;
      setActiveDomains(std::move(domains));
      signalErrorsResolved(domain);
      return finishActivation(coordinator, domain, generation, done);
    }
    addDomain(coordinator, domain, 1, generation, [this, done, generation, coordinator, domain](bool added) {
      if (!added) return done();
      finishActivation(coordinator, domain, generation, done);
    });
  });
}

void AppState::addDomain(std::shared_ptr<SyncCoordinator> coordinator, fileprovider::Domain domain, int attempt,
                         std::uint64_t generation, std::function<void(bool added)> done) {
  const auto& quivelId = domain.identifier;
  auto add = onWorker([manager = domains_, domain, stop = stopToken()] { manager->add(domain, stop); });
  // The sign-out clean-up waits for it: a domain it adds after the sign-out goes again.
  addsInFlight_[quivelId] = AddInFlight{domain, QFuture<void>(add)};
  thenOn(add, this, [this, coordinator, domain, attempt, generation, done](Outcome<Done> added) {
    const auto& id = domain.identifier;
    if (auto found = addsInFlight_.find(id); found != addsInFlight_.end() && found->second.future.isFinished())
      addsInFlight_.erase(found);
    if (!isCurrent(generation)) return done(false);
    if (!isQuivelsCoordinator(id, coordinator)) {
      // Unchecked while the add ran: the domain it put back goes again, unless the quivel is
      // being activated anew.
      if (added.ok() && !syncCoordinators_.contains(id)) (void)removeQuivelDomain(id, domain.displayName);
      return done(false);
    }
    if (added.ok()) {
      auto cache = materializedSizeCache_;
      cache.erase(id);
      setMaterializedSizeCache(std::move(cache));
      auto domains = activeDomains_;
      domains[id] = domain;
      setActiveDomains(std::move(domains));
      signalErrorsResolved(domain);
      return done(true);
    }
    if (attempt == 1) {
      syncLog().error("orvane sync: add domain " + id + " failed (attempt 1/2), retrying in 2s: " +
                      log::errorText(added.error));
      return afterDelay(domainAddRetryDelay, [this, coordinator, domain, generation, done] {
        if (!isCurrent(generation) || !isQuivelsCoordinator(domain.identifier, coordinator)) return done(false);
        addDomain(coordinator, domain, 2, generation, done);
      });
    }
    syncLog().error("orvane sync: add domain " + id + " failed (attempt 2/2), giving up: " +
                    log::errorText(added.error));
    coordinator->stop();
    retire(id, coordinator);
    auto coordinators = syncCoordinators_;
    coordinators.erase(id);
    setSyncCoordinators(std::move(coordinators));
    // A quivel that was active (a renamed one added again) has a socket wired to the coordinator
    // given up: the next activation starts a new one for its new coordinator.
    if (activeDomains_.contains(id)) hintSockets_->stop(id);
    done(false);
  });
}

// The activation signal (the whole quivel, once it has a cursor), the pending conflicts, then the
// hint socket.
void AppState::finishActivation(std::shared_ptr<SyncCoordinator> coordinator, fileprovider::Domain domain,
                                std::uint64_t generation, std::function<void()> done) {
  const auto id = domain.identifier;
  auto openHintSocket = [this, coordinator, id, generation, done] {
    if (!isCurrent(generation) || !isQuivelsCoordinator(id, coordinator)) return done();
    QPointer<SyncCoordinator> weak(coordinator.get());
    hintSockets_->start(id, [weak] {
      if (weak) weak->poke();
    });
    done();
  };
  if (!activeDomains_.contains(id) || !syncDatabase_) return openHintSocket();
  auto reading = onWorker([database = syncDatabase_, id] {
    MirrorMarks marks;
    try {
      marks.hasCursor = database->cursor(id).has_value();
    } catch (...) {
    }
    marks.containerIds.insert(std::string(FeedIngestor::rootContainerId));
    try {
      for (auto& container : database->containerItemIds(id)) marks.containerIds.insert(std::move(container));
    } catch (...) {
    }
    return marks;
  });
  thenOn(reading, this, [this, coordinator, domain, generation, done, openHintSocket](Outcome<MirrorMarks> marks) {
    if (!isCurrent(generation) || !isQuivelsCoordinator(domain.identifier, coordinator)) return done();
    if (!marks.ok() || !marks.value->hasCursor) return openHintSocket();
    signalEnumerators(domain, wholeQuivelSummary(marks.value->containerIds));
    afterEnd(coordinator->conflictNotifier()->notifyConflicts(domain.identifier), this, openHintSocket);
  });
}

// ---- removal ----

QFuture<void> AppState::removeQuivelDomain(const std::string& id, const std::optional<std::string>& displayName) {
  Completion<> done;
  const auto generation = sessionGeneration_;
  std::shared_ptr<SyncCoordinator> coordinator;
  if (auto found = syncCoordinators_.find(id); found != syncCoordinators_.end()) coordinator = found->second;
  std::optional<fileprovider::Domain> active;
  if (auto found = activeDomains_.find(id); found != activeDomains_.end()) active = found->second;

  auto coordinators = syncCoordinators_;
  coordinators.erase(id);
  setSyncCoordinators(std::move(coordinators));
  auto domains = activeDomains_;
  domains.erase(id);
  setActiveDomains(std::move(domains));
  auto cache = materializedSizeCache_;
  cache.erase(id);
  setMaterializedSizeCache(std::move(cache));
  hintSockets_->stop(id);
  if (coordinator) {
    coordinator->stop();
    retire(id, coordinator);
  }

  const auto domain = active ? *active : fileprovider::Domain{id, displayName.value_or(id)};
  syncLog().notice("[sync] removing File Provider domain " + id);
  // No stop token: the removal goes on past the time limit, and its late answer still counts.
  auto removal = thenOn(onWorker([manager = domains_, domain] { return manager->remove(domain, {}); }), this,
                        [id](Outcome<fileprovider::DomainRemoved> answer) { return RemovalAnswer::letGo(id, answer); });
  // Until it has decided on the wipe, a sign-out's clean-up waits for it and then wipes itself.
  Completion<> decided;
  removalsInFlight_[id] = RemovalInFlight{domain, coordinator, decided};
  // The rows go only with the domain, and only while the quivel stayed removed in this session.
  auto wipeIfStillGone = [this, id, generation, coordinator, decided](bool gone, std::function<void()> next) {
    decided.finish();
    if (auto found = removalsInFlight_.find(id); found != removalsInFlight_.end() && found->second.decided.isDone())
      removalsInFlight_.erase(found);
    if (!gone || !isCurrent(generation) || activeDomains_.contains(id) || syncCoordinators_.contains(id))
      return next();
    wipeAfterRemoval(id, coordinator, std::move(next));
  };
  thenOn(withTimeout<bool>(*clock_, this, domainRemovalLimit, removal), this,
         [this, id, done, removal, wipeIfStillGone](std::optional<bool> gone) {
        if (!gone) {
          syncLog().notice("[sync] domain remove still in flight for " + id + " \u2014 releasing toggle guard");
          QFuture<bool> late = removal;
          thenOn(late, this, [wipeIfStillGone](bool lateGone) { wipeIfStillGone(lateGone, [] {}); });
          return done.finish();
        }
        syncLog().notice("[sync] File Provider domain remove returned for " + id);
        wipeIfStillGone(*gone, [done] { done.finish(); });
      });
  return done.future();
}

void AppState::wipeAfterRemoval(const std::string& id, std::shared_ptr<SyncCoordinator> coordinator,
                                std::function<void()> next) {
  auto done = [this, next = std::move(next)] {
    emit transferDraftsWiped(false);
    next();
  };
  // The coordinator wipes once its own kit call has returned.
  if (coordinator) {
    afterEnd(coordinator->resetForSignOut(id), this, [coordinator, done] { done(); });
    return;
  }
  thenOn(openSharedSyncDatabase(), this, [this, id, done](std::shared_ptr<const SyncDatabase> database) {
    if (!database) return done();
    thenOn(onWorker([database, id] { database->wipe(id); }), this, [id, done](Outcome<Done> wiped) {
      if (!wiped.ok())
        syncLog().error("orvane sync: failed to wipe mirror rows for system-only domain removal " + id + ": " +
                        log::errorText(wiped.error));
      done();
    });
  });
}

// ---- the preference toggle ----

QFuture<void> AppState::setQuivelSynced(const std::string& id, bool on) {
  if (!session_.isSignedIn()) return QtFuture::makeReadyFuture();
  SyncedQuivelsStore store(places_.groupDefaults());
  auto ids = store.checkedIds();
  if (!ids) {
    ids.emplace();
    for (const auto& quivel : availableQuivels_) ids->push_back(quivel.id);
  }
  if (on) {
    auto quivel = std::find_if(availableQuivels_.begin(), availableQuivels_.end(),
                               [&](const QuivelDTO& q) { return q.id == id; });
    if (quivel == availableQuivels_.end()) {
      syncLog().error("orvane sync: setQuivelSynced(on) for unknown quivel " + id);
      return QtFuture::makeReadyFuture();
    }
    if (std::find(ids->begin(), ids->end(), id) == ids->end()) ids->push_back(id);
    store.setCheckedIds(*ids);
    // Not while the last sign-out's clean-up may still remove this domain and wipe its rows.
    Completion<> done;
    waitForCleanup("orvane sync: setQuivelSynced(on) for " + id +
                       " ABORTED \u2014 cleanup still running after 30s (retry later; quit clears)",
                   [this, done, generation = sessionGeneration_, quivel = *quivel](bool go) {
                     if (!go || !isCurrent(generation)) return done.finish();
                     afterEnd(activateQuivel(quivel, 0), this, [done] { done.finish(); });
                   });
    return done.future();
  }
  std::erase(*ids, id);
  store.setCheckedIds(*ids);
  return removeQuivelDomain(id, std::nullopt);
}

// ---- signals to the system ----

void AppState::signalEnumerators(const fileprovider::Domain& domain, const IngestSummary& summary) {
  if (!activeDomains_.contains(domain.identifier)) return;
  if (summary.changedParentIds.empty() && summary.appliedCount == 0 && summary.parkedCount == 0 &&
      summary.droppedCount == 0 && summary.failedCount == 0)
    return;
  // Not awaited: each signal's failure is only logged.
  (void)onWorker([manager = domains_, id = domain.identifier, parents = summary.changedParentIds,
                  stop = stopToken()] {
    auto signal = [&](const fileprovider::ItemIdentifier& container, const std::string& label) {
      try {
        manager->signalEnumerator(id, container, stop);
        return true;
      } catch (...) {
        if (RemovalAnswer::isUnknownDomain(std::current_exception())) {
          syncLog().error("orvane sync: no NSFileProviderManager for domain " + id + ", cannot signal");
          return false;
        }
        syncLog().error("orvane sync: signalEnumerator(" + label + ") failed: " +
                        log::errorText(std::current_exception()));
        return true;
      }
    };
    for (const auto& parent : parents) {
      const bool root = parent == FeedIngestor::rootContainerId;
      if (!signal(root ? std::string(fileprovider::rootContainer) : parent, root ? ".rootContainer" : parent)) return;
    }
    signal(std::string(fileprovider::workingSet), ".workingSet");
  });
}

void AppState::signalErrorsResolved(const fileprovider::Domain& domain) {
  (void)onWorker([manager = domains_, id = domain.identifier, stop = stopToken()] {
    for (auto error : {fileprovider::FileProviderError::Kind::notAuthenticated,
                       fileprovider::FileProviderError::Kind::insufficientQuota}) {
      try {
        manager->signalErrorResolved(id, error, stop);
      } catch (...) {
        if (RemovalAnswer::isUnknownDomain(std::current_exception())) return;
      }
    }
  });
}

// ---- accessible-subtree prune ----

QFuture<void> AppState::reconcilePrune() {
  if (!session_.isSignedIn()) return QtFuture::makeReadyFuture();
  Completion<> done;
  thenOn(openSharedSyncDatabase(), this, [this, done, generation = sessionGeneration_](
                                           std::shared_ptr<const SyncDatabase> database) {
    if (!database) return done.finish();
    pruneEach(orderedActiveDomainIds(), 0, generation, database, [done] { done.finish(); });
  });
  return done.future();
}

void AppState::pruneEach(std::vector<std::string> ids, std::size_t index, std::uint64_t generation,
                         std::shared_ptr<const SyncDatabase> database, std::function<void()> done) {
  if (index >= ids.size() || !isCurrent(generation)) return done();
  const auto id = ids[index];
  auto next = [this, ids, index, generation, database, done] { pruneEach(ids, index + 1, generation, database, done); };
  if (!activeDomains_.contains(id)) return next();
  auto reading = onWorker([database, api = apiClient_, id, stop = stopToken()] {
    PruneInput input;
    // The mirror first: a folder pulled in while the listing runs is then in neither, and stays.
    try {
      input.mirror = database->allItems(id);
    } catch (...) {
    }
    input.listing = BootstrapService(api, database).listAccessibleContainerIds(id, stop);
    return input;
  });
  thenOn(reading, this, [this, id, generation, database, done, next](Outcome<PruneInput> input) {
    if (!isCurrent(generation)) return done();
    if (!input.ok()) {
      syncLog().error("orvane sync: accessible-subtree listing failed for " + id + ", skipping prune: " +
                      log::errorText(input.error));
      return next();
    }
    if (input.value->listing.ids.empty()) {
      syncLog().notice("orvane sync: accessible-subtree listing came back EMPTY for " + id +
                       " (transient-glitch guard) \u2014 skipping prune");
      return next();
    }
    auto roots = SubtreeReconciler::containerRootsToPrune(input.value->listing, input.value->mirror);
    // A domain removed meanwhile had its rows wiped: nothing of it is left to prune.
    if (roots.empty() || !activeDomains_.contains(id)) return next();
    // The session is checked inside the write: a sign-out's wipe then comes after it or finds it
    // writing nothing.
    auto pruning = onWorker([database, roots, id, session = sessionStop_.get_token()] {
      return database->batch([&] {
        if (session.stop_requested()) return false;
        SubtreeReconciler::prune(roots, id, *database);
        return true;
      });
    });
    thenOn(pruning, this, [this, id, generation, count = roots.size(), next](Outcome<bool> pruned) {
      if (pruned.ok() && !*pruned.value) return next();
      if (!pruned.ok()) {
        syncLog().error("orvane sync: subtree reconcile-prune failed for " + id + ": " + log::errorText(pruned.error));
      } else {
        syncLog().notice("orvane sync: reconcile-pruned " + std::to_string(count) +
                         " revoked subtree root(s) for " + id);
        if (isCurrent(generation) && activeDomains_.contains(id))
          signalEnumerators(activeDomains_.at(id),
                            wholeQuivelSummary({std::string(FeedIngestor::rootContainerId)}));
      }
      next();
    });
  });
}

}  // namespace orvane::app
