/*
 * Carries every domain change, signal and question from the application to the file-provider host.
 * Each public call queues work on the Channel's serial queue. That work edits or reads the
 * registry and sends a request over the control socket, and the completion runs after it on the
 * queue's thread. Channel bundles the settings, registry, client and queue, and this object and
 * every SocketDomainManager share it, so queued work and managers outlive the management. When the
 * socket has no listener, a host is launched once and the request is retried until startLimit runs
 * out. An exception thrown by the work reaches the completion instead of a result.
 */
#include "platform/fileprovider/host/SystemDomainManagement.h"

#include <algorithm>
#include <thread>

#include "platform/concurrency/SerialQueue.h"
#include "platform/fileprovider/CocoaError.h"
#include "platform/fileprovider/host/ControlClient.h"
#include "platform/fileprovider/host/DomainControlError.h"
#include "platform/fileprovider/host/DomainRegistry.h"
#include "platform/fileprovider/host/HostLog.h"
#include "platform/log/Log.h"

namespace orvane::fileprovider::host {

struct SystemDomainManagement::Channel {
  // settings is declared first, so it is initialised first; registry and client are therefore
  // built from the moved-in copy, not from the moved-from parameter.
  explicit Channel(Settings s)
      : settings(std::move(s)),
        registry(settings.folder, settings.mountsRoot),
        client(settings.socket, settings.answerLimit) {}

  // The host's answer; throws the host's error, or DomainControlError when no host answers.
  ControlAnswer tellHost(const ControlRequest& request) const {
    // Transport failures have already thrown inside sendStartingHost; here an answer that carries
    // an error is turned back into the exception the host sent.
    auto answer = sendStartingHost(request);
    if (auto error = answerError(answer)) std::rethrow_exception(error);
    return answer;
  }

  ControlAnswer sendStartingHost(const ControlRequest& request) const {
    // The first try launches nothing. Only a DomainControlError of kind noHost leads on to a
    // launch; every other failure propagates unchanged.
    try {
      return client.send(request);
    } catch (const DomainControlError& error) {
      if (error.kind != DomainControlError::Kind::noHost) throw;
    }
    hostLog().notice("orvane fileprovider: no host answers, starting one");
    // The host is launched once per call that finds none; the retry loop below never launches
    // again.
    settings.launchHost();
    // The deadline counts from the launch. The pauses between tries are 5, 10, 20, 40, 80 and 160
    // ms, then 200 ms each.
    const auto deadline = std::chrono::steady_clock::now() + settings.startLimit;
    // The host answers once it has bound its socket; until then nothing listens.
    for (auto pause = std::chrono::milliseconds(5);; pause = std::min(pause * 2, std::chrono::milliseconds(200))) {
      try {
        return client.send(request);
      } catch (const DomainControlError& error) {
        if (error.kind != DomainControlError::Kind::noHost) throw;
      }
      const auto now = std::chrono::steady_clock::now();
      // The check comes after a failed try, so at least one send follows the launch even when
      // startLimit is zero.
      if (now >= deadline) {
        throw DomainControlError(DomainControlError::Kind::hostUnavailable,
                                 "the file-provider host was started but did not answer within " +
                                     std::to_string(settings.startLimit.count()) + " ms");
      }
      // The last pause is cut to the time left, so the final try lands at about the deadline
      // rather than up to 200 ms past it.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    }
  }

  // Runs work on the queue; it returns the call of the completion, made after it, so a
  // completion that throws is never called a second time with its own error. An exception the
  // work throws goes to fail instead. Both hold the channel, so it outlives the queued work.
  template <class Work, class Fail>
  static void run(const std::shared_ptr<Channel>& channel, Work work, Fail fail) {
    // The task holds its own copy of the shared_ptr, so the Channel lives until the task ends even
    // if every other owner has let go.
    channel->queue.async([channel, work = std::move(work), fail = std::move(fail)]() mutable {
      std::function<void()> deliver;
      try {
        // work returns the completion call instead of making it, so the try covers the work alone.
        deliver = work(*channel);
      } catch (...) {
        // fail is captured by reference. deliver runs on the next line, inside this task, while
        // the task's own fail still exists.
        deliver = [&fail, error = std::current_exception()] { fail(error); };
      }
      // This call sits outside the try, so an exception from the completion leaves the task
      // instead of reaching fail.
      deliver();
    });
  }

  const Settings settings;
  DomainRegistry registry;  // stateless: a handle on the file
  const ControlClient client;
  SerialQueue queue{"fp-domains"};  // last: destroyed first, draining while the rest still lives
};

namespace {

using Channel = SystemDomainManagement::Channel;

// A manager bound to one registered domain. It sends its signals to the host on the shared queue,
// tagged with the domain's id, and answers the user-visible URL itself.
class SocketDomainManager final : public DomainManager {
 public:
  SocketDomainManager(std::shared_ptr<Channel> channel, RegisteredDomain domain)
      : channel_(std::move(channel)), domain_(std::move(domain)) {}

  void signalEnumerator(const ItemIdentifier& container, ManagerCompletion completion) override {
    // The completion is used twice: it is called with null once the host accepts the signal, and
    // as fail when anything throws.
    Channel::run(
        channel_,
        [request = SignalEnumerator{domain_.id, container}, completion](Channel& channel) {
          channel.tellHost(request);
          return [completion] { completion(nullptr); };
        },
        completion);
  }

  void signalErrorResolved(std::exception_ptr error, ManagerCompletion completion) override {
    // An error that errorIdentity cannot name is still sent, as identity "unknown" with code 0.
    auto identity = errorIdentity(error).value_or(ErrorIdentity{"unknown", 0});
    Channel::run(
        channel_,
        [request = SignalErrorResolved{domain_.id, identity}, completion](Channel& channel) {
          channel.tellHost(request);
          return [completion] { completion(nullptr); };
        },
        completion);
  }

  void getUserVisibleURL(const ItemIdentifier& identifier,
                         std::function<void(std::optional<std::filesystem::path>, std::exception_ptr)> completion) override {
    // This is answered at once on the calling thread, with no queue and no round trip to the host.
    if (identifier != rootContainer) {
      return completion(std::nullopt, std::make_exception_ptr(CocoaError(CocoaError::Kind::featureUnsupported)));
    }
    completion(std::filesystem::path(domain_.mountFolder), nullptr);
  }

 private:
  const std::shared_ptr<Channel> channel_;  // keeps the queue alive while this manager is
  // A value copy of the registry entry as it was when the manager was made; later registry changes
  // do not reach it.
  const RegisteredDomain domain_;
};

}  // namespace

SystemDomainManagement::SystemDomainManagement(Settings settings)
    : channel_(std::make_shared<Channel>(std::move(settings))) {}

SystemDomainManagement::~SystemDomainManagement() = default;

std::shared_ptr<DomainManager> SystemDomainManagement::manager(const Domain& domain) {
  try {
    // A domain being removed has no manager any more, though the host still holds it.
    if (auto registered = channel_->registry.find(domain.identifier); registered && !registered->beingRemoved()) {
      return std::make_shared<SocketDomainManager>(channel_, std::move(*registered));
    }
  } catch (const DomainControlError& error) {
    hostLog().error("orvane fileprovider: no manager for " + domain.identifier + ": " + error.detail);
  }
  return nullptr;
}

void SystemDomainManagement::add(const Domain& domain, ManagerCompletion completion) {
  Channel::run(
      channel_,
      [domain, completion](Channel& channel) {
        // The entry is written before the host is told, so the registry already holds it when
        // DomainsChanged reaches the host.
        channel.registry.add(domain);
        channel.tellHost(DomainsChanged{});
        return [completion] { completion(nullptr); };
      },
      completion);
}

void SystemDomainManagement::remove(const Domain& domain, ManagerCompletion completion) {
  // remove is removeWithRecovery with the folders dropped; the same completion receives any error.
  removeWithRecovery(domain, [completion](auto, std::exception_ptr error) { completion(error); });
}

void SystemDomainManagement::removeWithRecovery(const Domain& domain, RemovalCompletion completion) {
  Channel::run(
      channel_,
      [domain, completion](Channel& channel) {
        // Marked, not dropped: the host drops the entry once the unsent files are safe, and a
        // removal that fails stays listed, so it is planned again.
        channel.registry.markRemoving(domain.identifier);
        // This DomainsChanged names the domain; its answer lists the folders where unsent files
        // were put.
        const auto answer = channel.tellHost(DomainsChanged{domain.identifier});
        std::vector<std::filesystem::path> folders;
        for (const auto& folder : answer.recoveryFolders) {
          hostLog().notice("orvane fileprovider: files of " + domain.identifier + " not yet uploaded were kept in " + folder);
          folders.emplace_back(folder);
        }
        // folders is empty when the host's answer named none.
        return [completion, folders = std::move(folders)] { completion(folders, nullptr); };
      },
      [completion](std::exception_ptr error) { completion({}, error); });
}

void SystemDomainManagement::getDomains(std::function<void(std::vector<Domain>, std::exception_ptr)> completion) {
  Channel::run(
      channel_,
      [completion](Channel& channel) {
        std::vector<Domain> domains;
        // No beingRemoved filter is applied here, unlike in manager().
        for (auto& entry : channel.registry.read()) domains.push_back({entry.id, entry.displayName});
        return [completion, domains = std::move(domains)] { completion(domains, nullptr); };
      },
      [completion](std::exception_ptr error) { completion({}, error); });
}

void SystemDomainManagement::getIdentifierForUserVisibleFile(
    const std::filesystem::path& url,
    std::function<void(std::optional<ItemIdentifier>, std::optional<DomainIdentifier>, std::exception_ptr)>
        completion) {
  Channel::run(
      channel_,
      [request = Identify{url.string()}, completion](Channel& channel) {
        auto answer = channel.tellHost(request);
        // An answer lacking either the item or the domain becomes badMessage, so a success never
        // reaches the completion with one half empty.
        if (!answer.item || !answer.domain) {
          throw DomainControlError(DomainControlError::Kind::badMessage, "the host identified no item");
        }
        return [completion, answer] { completion(answer.item, answer.domain, nullptr); };
      },
      [completion](std::exception_ptr error) { completion(std::nullopt, std::nullopt, error); });
}

}  // namespace orvane::fileprovider::host
