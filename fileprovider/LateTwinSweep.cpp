/*
 * Sweeps late folder twins into the service's trash on a separate task. take() records each twin's
 * id under the mutex and launches one sweep for the ids not seen before. sweep() builds a fresh
 * write-back service for each twin. It forgets the id of any twin whose trashing throws, so a
 * later take() retries it.
 */
#include "fileprovider/LateTwinSweep.h"

#include "fileprovider/ExtensionLog.h"
#include "platform/concurrency/LaunchTask.h"
#include "platform/fileprovider/ErrorDomain.h"

namespace orvane::extension {

LateTwinSweep::LateTwinSweep(std::function<WriteBackService()> writeBack, std::function<void()> trashed)
    : writeBack_(std::move(writeBack)), trashed_(std::move(trashed)) {}

void LateTwinSweep::take(const std::vector<SyncItem>& twins) {
  std::vector<SyncItem> fresh;
  {
    std::lock_guard lock(mutex_);
    for (const SyncItem& twin : twins) {
      // insert() reports false for an id already taken up, so twins repeated across concurrent
      // listings are launched once.
      if (takenUp_.insert(twin.id).second) fresh.push_back(twin);
    }
  }
  if (fresh.empty()) return;
  // shared_from_this() keeps the sweep alive while the task runs; the object must therefore be
  // owned by a shared_ptr before take() is called.
  launchTask([self = shared_from_this(), fresh = std::move(fresh)] { self->sweep(fresh); });
}

void LateTwinSweep::sweep(const std::vector<SyncItem>& twins) {
  bool any = false;
  for (const SyncItem& twin : twins) {
    try {
      // A false result trashes nothing and logs nothing; the id stays taken up, so the twin is not
      // tried again in this process.
      if (writeBack_().trashLateTwin(twin)) {
        any = true;
        extensionLog().notice("orvane fileprovider: trashed late empty twin " + twin.id + " of folder \"" +
                              twin.name + "\"");
      }
    } catch (...) {
      // Not looked at: the next listing that comes upon it tries again.
      extensionLog().error("orvane fileprovider: late twin " + twin.id + " not swept: " +
                           fileprovider::errorDescription(std::current_exception()));
      // Forgetting the id lets the next take() that lists this twin launch it again.
      std::lock_guard lock(mutex_);
      takenUp_.erase(twin.id);
    }
  }
  // Called at most once per sweep, however many twins it trashed.
  if (any) trashed_();
}

}  // namespace orvane::extension
