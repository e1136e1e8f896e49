#pragma once

// The messages between the application (and the command line) and the host on the control socket:
// one JSON object per line each way, one request and its answer per connection.
//
//   {"message":"domainsChanged"}                            the registry changed; mount, rename, remove
//   {"message":"signalEnumerator","domain":D,"container":C}
//   {"message":"signalErrorResolved","domain":D,"error":{"domain":E,"code":N}}
//   {"message":"identify","path":P}                         -> "domain", "item"
//   {"message":"action","name":"send-transfer"|"open-in-web","paths":[P...]}
//
// An answer is {"ok":true, ...} or {"ok":false,"error":{"domain":E,"code":N,"description":T}}; the
// answer to domainsChanged names the recovery folders of the removals it ran. Pure functions; any
// thread. Decoding throws DomainControlError badMessage.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/fileprovider/ErrorDomain.h"
#include "platform/fileprovider/ItemIdentifier.h"

namespace orvane::fileprovider::host {

// The longest line either side reads; a longer one is a bad message.
inline constexpr std::size_t maxControlLineBytes = 4 << 20;

enum class ControlAction { sendTransfer, openInWeb };

struct DomainsChanged {
  // The domain whose removal the application waits for: the answer is that removal's alone.
  std::optional<DomainIdentifier> removed{};
  friend bool operator==(const DomainsChanged&, const DomainsChanged&) = default;
};
struct SignalEnumerator {
  DomainIdentifier domain;
  ItemIdentifier container;
  friend bool operator==(const SignalEnumerator&, const SignalEnumerator&) = default;
};
struct SignalErrorResolved {
  DomainIdentifier domain;
  ErrorIdentity error;
  friend bool operator==(const SignalErrorResolved&, const SignalErrorResolved&) = default;
};
struct Identify {
  std::string path;
  friend bool operator==(const Identify&, const Identify&) = default;
};
struct Action {
  ControlAction name = ControlAction::sendTransfer;
  std::vector<std::string> paths;
  friend bool operator==(const Action&, const Action&) = default;
};

using ControlRequest = std::variant<DomainsChanged, SignalEnumerator, SignalErrorResolved, Identify, Action>;

struct ControlAnswer {
  std::optional<ErrorIdentity> error;  // none: the request succeeded
  std::string errorDescription;
  std::optional<DomainIdentifier> domain;  // identify
  std::optional<ItemIdentifier> item;      // identify
  std::vector<std::string> recoveryFolders;  // domainsChanged: of the removed domain, or of all
  friend bool operator==(const ControlAnswer&, const ControlAnswer&) = default;
};

// "send-transfer", "open-in-web"; nullopt for any other name.
std::optional<ControlAction> controlAction(std::string_view name);
std::string_view controlActionName(ControlAction action);

// Each without the line's newline.
std::string encodeRequest(const ControlRequest& request);
ControlRequest decodeRequest(std::string_view line);
std::string encodeAnswer(const ControlAnswer& answer);
ControlAnswer decodeAnswer(std::string_view line);

// The answer that carries error (a caught exception).
ControlAnswer failureAnswer(const std::exception_ptr& error);
// The error an answer carries, as the caller would have got it in process: the file-provider
// framework's own errors come back as themselves, anything else as DomainControlError hostFailed
// with the host's text. Null for a successful answer.
std::exception_ptr answerError(const ControlAnswer& answer);

}  // namespace orvane::fileprovider::host
