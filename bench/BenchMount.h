#pragma once

// A domain really mounted for the benchmarks: the extension process over the given services, the
// test host with the domain added, and the domain's file system mounted at <root>/mnt with the
// host's own settings (kernel timeouts of 10 s, the default cache cap). Replica, cache and
// staging live under <root> as the host keeps them.
//
// remount() starts a new session, so the kernel holds nothing of the previous one (no names,
// attributes or pages); the replica and the cached copies stay unless dropCache() removed them.
// Throws bench failures (std::runtime_error) when this machine cannot mount.

#include <filesystem>
#include <memory>
#include <string>

#include "fileprovider/FileProviderExtension.h"
#include "platform/fileprovider/host/TestHost.h"
#include "platform/fileprovider/host/fuse/MountedDomain.h"

namespace orvane::bench {

class BenchMount {
 public:
  BenchMount(const std::filesystem::path& root, extension::ExtensionServices services,
             const fileprovider::Domain& domain);
  ~BenchMount();
  BenchMount(const BenchMount&) = delete;
  BenchMount& operator=(const BenchMount&) = delete;

  // Unmounts the previous session, if any, mounts a new one and waits until the replica is current.
  void remount();
  // The same without waiting for the replica: returns once the kernel has the new session.
  void restart();
  // Unmounts, leaving replica, staging and cache as they are.
  void stop();
  // Unmounts and removes every cached copy: the next session's opens fetch again.
  void dropCache();

  const std::filesystem::path& mountPoint() const { return mountPoint_; }
  const std::filesystem::path& cacheFolder() const { return settings_.cacheFolder; }
  // Valid while mounted.
  const fileprovider::host::MountedDomain& domain() const { return *domain_; }

 private:
  const fileprovider::DomainIdentifier identifier_;
  const std::filesystem::path mountPoint_;
  fileprovider::host::MountedDomainSettings settings_;
  fileprovider::host::TestHost host_;
  std::unique_ptr<fileprovider::host::MountedDomain> domain_;  // last: unmounted first
};

}  // namespace orvane::bench
