/*
 * Drives a real FUSE mount for the benchmarks. The constructor builds the test host over an
 * extension process and adds the domain. Each mount session is one MountedDomain in domain_.
 * restart creates it, and stop, dropCache and the destructor release it. restart or remount must
 * run before domain() is used.
 */
#include "BenchMount.h"

#include <chrono>

#include "ForkedService.h"
#include "platform/fileprovider/host/fuse/FuseSession.h"

namespace orvane::bench {
namespace {

// The first enumeration of a mount, however large the domain.
constexpr auto kCurrentLimit = std::chrono::minutes(2);

// Replica, staging and cache paths come from root and the domain identifier. The cache sits in its
// own tree, which lets dropCache clear it alone.
fileprovider::host::MountedDomainSettings settingsUnder(const std::filesystem::path& root,
                                                        const fileprovider::DomainIdentifier& domain) {
  fileprovider::host::MountedDomainSettings s;
  s.replicaFile = root / "FileProvider" / domain / "replica.sqlite";
  s.stagingFolder = root / "FileProvider" / domain / "staging";
  s.cacheFolder = root / "Caches/FileProvider" / domain;
  return s;
}

}  // namespace

BenchMount::BenchMount(const std::filesystem::path& root, extension::ExtensionServices services,
                       const fileprovider::Domain& domain)
    : identifier_(domain.identifier),
      mountPoint_(root / "mnt"),
      settings_(settingsUnder(root, domain.identifier)),
      host_(root / "host",
            extension::extensionFactory(std::make_shared<extension::ExtensionProcess>(std::move(services))),
            std::chrono::minutes(5)) {
  // Checked before the mount directory is created or the domain added.
  if (auto reason = fileprovider::host::FuseSession::unavailableReason()) fail("cannot mount here: " + *reason);
  std::filesystem::create_directories(mountPoint_);
  host_.addDomain(domain);
}

// Releases the session explicitly, so the file system is unmounted while host_ still exists.
BenchMount::~BenchMount() { domain_.reset(); }

void BenchMount::remount() {
  restart();
  if (!domain_->waitUntilCurrent(std::chrono::duration_cast<std::chrono::milliseconds>(kCurrentLimit))) {
    fail("the mount's first enumeration took longer than two minutes");
  }
}

void BenchMount::restart() {
  // The old session is released before the new one mounts at the same mount point.
  domain_.reset();
  domain_ = std::make_unique<fileprovider::host::MountedDomain>(host_.extension(identifier_), settings_);
  domain_->mount(mountPoint_, "orvane:" + identifier_);
}

void BenchMount::stop() { domain_.reset(); }

void BenchMount::dropCache() {
  domain_.reset();
  std::error_code ignored;
  // The error_code overloads ignore a missing cache folder and entries that cannot be removed. The
  // folder itself stays.
  for (const auto& entry : std::filesystem::directory_iterator(settings_.cacheFolder, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace orvane::bench
