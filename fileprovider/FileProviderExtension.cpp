/*
 * Sets up one domain's extension instance and answers lookups and enumerator requests from the
 * mirror database. The constructor opens the mirror through startUp and takes the process's shared
 * client. It then wires a late-twin sweep that writes back and relists the working set, and it
 * starts the path monitor, whose updates reach a PathWatch only while the instance still holds it.
 * Lookups and enumerator creation check for a missing database first and answer cannotSynchronize.
 */
#include "fileprovider/FileProviderExtension.h"

#include "fileprovider/ExtensionLog.h"
#include "fileprovider/OrvaneEnumerator.h"
#include "fileprovider/OrvaneItem.h"
#include "kit/client/CrashReporterBootstrap.h"
#include "platform/fileprovider/CocoaError.h"
#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/FileProviderError.h"

namespace orvane::extension {

namespace fp = fileprovider;
using network::PathStatus;

// The monitor's handler holds this weakly: once the instance is gone, updates do nothing.
struct FileProviderExtension::PathWatch {
  fp::Domain domain;
  std::shared_ptr<fp::DomainManagement> system;
  std::optional<PathStatus> lastKnownPathStatus;  // only on the monitor's queue

  // Acts only on a move into satisfied from a known other status: the first update only records,
  // and repeated satisfied updates do nothing. Example: unsatisfied then satisfied clears
  // serverUnreachable and has the working set enumerated again.
  void handlePathUpdate(PathStatus status) {
    const auto previous = lastKnownPathStatus;
    lastKnownPathStatus = status;
    if (!previous || *previous == PathStatus::satisfied || status != PathStatus::satisfied) return;
    auto manager = system->manager(domain);
    if (!manager) return;
    manager->signalErrorResolved(std::make_exception_ptr(fp::FileProviderError::serverUnreachable()),
                                 [](std::exception_ptr) {});
    manager->signalEnumerator(fp::ItemIdentifier(fp::workingSet), [](std::exception_ptr) {});
  }
};

FileProviderExtension::Mirror FileProviderExtension::startUp() const {
  CrashReporterBootstrap::start("fileprovider", process_->environment().crashReportEnvironmentName(),
                                bundle::Bundle::main());
  try {
    // A failed open is kept, not thrown, so construction still succeeds and later logs can
    // describe the error.
    return {std::make_shared<const SyncDatabase>(SyncDatabase::appGroupURL()), nullptr};
  } catch (...) {
    auto error = std::current_exception();
    extensionLog().error("orvane fileprovider: SyncDatabase open failed, will error until it succeeds: " +
                         fp::errorDescription(error));
    return {nullptr, error};
  }
}

// Members initialise in declaration order, so mirror_ and apiClient_ are set before the sweep's
// lambdas capture them; reordering the fields would capture empty pointers.
FileProviderExtension::FileProviderExtension(const fp::Domain& domain, std::shared_ptr<fp::DomainManagement> system,
                                             std::shared_ptr<const ExtensionProcess> process)
    : process_(std::move(process)),
      domain_(domain.identifier),
      fileProviderDomain_(domain),
      system_(std::move(system)),
      pathMonitor_(process_->services().makePathMonitor()),
      pathQueue_(std::make_shared<SerialQueue>("app.orvane.fileprovider.pathmonitor")),
      mirror_(startUp()),
      apiClient_(process_->sharedAPIClient()),
      pathWatch_(std::make_shared<PathWatch>(PathWatch{fileProviderDomain_, system_, std::nullopt})),
      lateTwins_(std::make_shared<LateTwinSweep>(
          [api = apiClient_, db = mirror_.database, session = process_->services().urlSession] {
            // A fresh write-back service each time the sweep asks for one, over the shared client
            // and this mirror.
            return WriteBackService(api, db, S3Uploader(session));
          },
          [db = mirror_.database, domain = fileProviderDomain_, system = system_] {
            // The trashed rows are in the mirror; the system lists the domain again to take them in.
            try {
              // A failed bump is only logged; the working set is still signalled below.
              db->bumpContentGeneration(domain.identifier);
            } catch (...) {
              extensionLog().error("orvane fileprovider: content generation not moved after a late twin: " +
                                   fp::errorDescription(std::current_exception()));
            }
            if (auto manager = system->manager(domain)) {
              manager->signalEnumerator(fp::ItemIdentifier(fp::workingSet), [](std::exception_ptr) {});
            }
          })) {
  // Started last, once pathWatch_ exists for the handler to hold weakly.
  startPathMonitor();
}

// Cancelling here as well as in invalidate stops updates when the instance is destroyed without
// being invalidated.
FileProviderExtension::~FileProviderExtension() { pathMonitor_->cancel(); }

void FileProviderExtension::startPathMonitor() {
  std::weak_ptr<PathWatch> watch = pathWatch_;
  pathMonitor_->start(pathQueue_, [watch](PathStatus status) {
    if (auto alive = watch.lock()) alive->handlePathUpdate(status);
  });
}

void FileProviderExtension::invalidate() { pathMonitor_->cancel(); }

std::string FileProviderExtension::databaseErrorDescription() const {
  if (mirror_.error) return fp::errorDescription(mirror_.error);
  return SyncDatabaseError::missingAppGroupContainer().what();
}

std::exception_ptr FileProviderExtension::missingDatabaseError() const {
  extensionLog().error("orvane fileprovider: operation failed, no open database: " + databaseErrorDescription());
  return std::make_exception_ptr(fp::FileProviderError::cannotSynchronize());
}

fp::ProgressPtr FileProviderExtension::item(const fp::ItemIdentifier& identifier, fp::ItemCompletion completion) {
  auto progress = progress::Progress::make();
  // The root is built from the domain alone, so it answers even without a database.
  if (identifier == fp::rootContainer) {
    completion(std::make_shared<const RootItem>(domain_), nullptr);
    return progress;
  }
  if (!mirror_.database) {
    completion(nullptr, missingDatabaseError());
    return progress;
  }
  std::optional<SyncItem> row;
  try {
    row = mirror_.database->item(identifier);
  } catch (...) {
    completion(nullptr, std::current_exception());
    return progress;
  }
  // A trashed row that was also purged locally counts as gone; a trashed row not yet purged is
  // still returned.
  if (!row || (row->trashedAt && row->locallyPurged)) {
    completion(nullptr, std::make_exception_ptr(fp::FileProviderError::noSuchItem()));
    return progress;
  }
  std::string name = row->finderName;
  completion(std::make_shared<const OrvaneItem>(std::move(*row), std::move(name),
                                                process_->webBaseURL()),
             nullptr);
  return progress;
}

std::shared_ptr<fp::Enumerator> FileProviderExtension::enumerator(const fp::ItemIdentifier& containerItemIdentifier) {
  if (!mirror_.database) {
    extensionLog().error("orvane fileprovider: enumerator request failed, no open database: " +
                         databaseErrorDescription());
    // Unlike item(), the failure is thrown, since enumerator has no completion to carry it.
    throw fp::FileProviderError::cannotSynchronize();
  }
  return std::make_shared<OrvaneEnumerator>(
      containerItemIdentifier, domain_, mirror_.database, process_->webBaseURL(),
      [sweep = lateTwins_](const std::vector<SyncItem>& twins) { sweep->take(twins); });
}

}  // namespace orvane::extension
