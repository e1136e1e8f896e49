/*
 * Converts control requests and answers to and from single-line JSON objects, and error exceptions
 * to and from the domain and code pair an answer carries. Every decode goes through parseObject
 * and member, so malformed input leaves as DomainControlError badMessage. One table serves both
 * directions of the action-name mapping.
 */
#include "platform/fileprovider/host/ControlProtocol.h"

#include <array>
#include <cstdint>
#include <utility>

#include "platform/fileprovider/CocoaError.h"
#include "platform/fileprovider/FileProviderError.h"
#include "platform/fileprovider/host/DomainControlError.h"
#include "platform/json/JSON.h"

namespace orvane::fileprovider::host {
namespace {

// An action added to the enum needs a row here, or it encodes as an empty name that decodeRequest
// refuses.
constexpr std::array<std::pair<ControlAction, std::string_view>, 2> actionNames{{
    {ControlAction::sendTransfer, "send-transfer"},
    {ControlAction::openInWeb, "open-in-web"},
}};

// Marked noreturn so callers such as decodeRequest and parseObject can end on it without a return.
[[noreturn]] void badMessage(const std::string& detail) {
  throw DomainControlError(DomainControlError::Kind::badMessage, detail);
}

json::Value parseObject(std::string_view line) {
  // The length is checked before parsing, so an oversized line is refused without building its
  // tree.
  if (line.size() > maxControlLineBytes) badMessage("control message too long");
  try {
    auto value = json::parse(line);
    if (!value.is_object()) badMessage("control message is not a JSON object");
    return value;
  } catch (const json::DecodingError& error) {
    badMessage(std::string("control message is not JSON: ") + error.what());
  }
}

// Decodes a member under the platform coder's presence rules, as a bad message when it fails.
template <class T>
T member(const json::Value& object, std::string_view key) {
  T out{};
  try {
    json::decodeField(object, key, out, {});
  } catch (const json::DecodingError& error) {
    // Any DecodingError from the coder becomes badMessage carrying the coder's text.
    badMessage(std::string("control message: ") + error.what());
  }
  return out;
}

json::Value encodeError(const ErrorIdentity& error) {
  return json::Value{{"domain", error.domain}, {"code", error.code}};
}

ErrorIdentity decodeError(const json::Value& object) {
  auto domain = member<std::string>(object, "domain");
  auto code = member<std::int64_t>(object, "code");
  // Read as 64-bit so an out-of-range number is refused rather than wrapped: 2147483648 fails
  // here, -2147483648 passes.
  if (code < INT32_MIN || code > INT32_MAX) badMessage("control message: error code out of range");
  return {std::move(domain), static_cast<int>(code)};
}

const json::Value& objectMember(const json::Value& object, std::string_view key) {
  auto it = object.find(key);
  // An absent key and a non-object value fail alike.
  if (it == object.end() || !it->is_object()) badMessage("control message: \"" + std::string(key) + "\" is not an object");
  return *it;
}

}  // namespace

std::optional<ControlAction> controlAction(std::string_view name) {
  for (const auto& [action, text] : actionNames) {
    if (text == name) return action;
  }
  return std::nullopt;
}

std::string_view controlActionName(ControlAction action) {
  for (const auto& [candidate, text] : actionNames) {
    if (candidate == action) return text;
  }
  // Empty for a value outside the table.
  return {};
}

std::string encodeRequest(const ControlRequest& request) {
  json::Value out = json::Value::object();
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, DomainsChanged>) {
          out["message"] = "domainsChanged";
          // An absent removed is left out of the line; decodeRequest reads it back as an optional.
          if (r.removed) out["removed"] = *r.removed;
        } else if constexpr (std::is_same_v<R, SignalEnumerator>) {
          out["message"] = "signalEnumerator";
          out["domain"] = r.domain;
          out["container"] = r.container;
        } else if constexpr (std::is_same_v<R, SignalErrorResolved>) {
          out["message"] = "signalErrorResolved";
          out["domain"] = r.domain;
          out["error"] = encodeError(r.error);
        } else if constexpr (std::is_same_v<R, Identify>) {
          out["message"] = "identify";
          out["path"] = r.path;
        } else {
          out["message"] = "action";
          out["name"] = std::string(controlActionName(r.name));
          out["paths"] = r.paths;
        }
      },
      request);
  return json::serialize(out);
}

ControlRequest decodeRequest(std::string_view line) {
  const auto object = parseObject(line);
  const auto message = member<std::string>(object, "message");
  // Only the members each message needs are read; other keys are not examined here.
  if (message == "domainsChanged") return DomainsChanged{member<std::optional<std::string>>(object, "removed")};
  if (message == "signalEnumerator") {
    return SignalEnumerator{member<std::string>(object, "domain"), member<std::string>(object, "container")};
  }
  if (message == "signalErrorResolved") {
    return SignalErrorResolved{member<std::string>(object, "domain"),
                               decodeError(objectMember(object, "error"))};
  }
  if (message == "identify") return Identify{member<std::string>(object, "path")};
  if (message == "action") {
    const auto name = member<std::string>(object, "name");
    const auto action = controlAction(name);
    // An unknown action name is a bad message, not a default action.
    if (!action) badMessage("control message: no action named \"" + name + "\"");
    return Action{*action, member<std::vector<std::string>>(object, "paths")};
  }
  badMessage("control message: no message named \"" + message + "\"");
}

std::string encodeAnswer(const ControlAnswer& answer) {
  json::Value out = json::Value::object();
  out["ok"] = !answer.error;
  // The error object, with its description beside domain and code, is written only for a failure.
  if (answer.error) {
    auto error = encodeError(*answer.error);
    error["description"] = answer.errorDescription;
    out["error"] = std::move(error);
  }
  if (answer.domain) out["domain"] = *answer.domain;
  if (answer.item) out["item"] = *answer.item;
  // An empty list is left out; decodeAnswer turns a missing one back into an empty vector.
  if (!answer.recoveryFolders.empty()) out["recoveryFolders"] = answer.recoveryFolders;
  return json::serialize(out);
}

ControlAnswer decodeAnswer(std::string_view line) {
  const auto object = parseObject(line);
  ControlAnswer answer;
  // The error object is required and read only when ok is false; on success any error member is
  // ignored.
  if (!member<bool>(object, "ok")) {
    const auto& error = objectMember(object, "error");
    answer.error = decodeError(error);
    answer.errorDescription = member<std::optional<std::string>>(error, "description").value_or("");
  }
  answer.domain = member<std::optional<std::string>>(object, "domain");
  answer.item = member<std::optional<std::string>>(object, "item");
  answer.recoveryFolders =
      member<std::optional<std::vector<std::string>>>(object, "recoveryFolders").value_or(std::vector<std::string>{});
  return answer;
}

ControlAnswer failureAnswer(const std::exception_ptr& error) {
  ControlAnswer answer;
  // An exception without a known identity goes out as domain "unknown", code 0.
  answer.error = errorIdentity(error).value_or(ErrorIdentity{"unknown", 0});
  answer.errorDescription = errorDescription(error);
  return answer;
}

std::exception_ptr answerError(const ControlAnswer& answer) {
  if (!answer.error) return nullptr;
  const auto& [domain, code] = *answer.error;
  using FP = FileProviderError::Kind;
  // Only the listed kinds are rebuilt; a code outside the list, or the "unknown" domain from
  // failureAnswer, falls through to hostFailed with the host's description.
  if (domain == fileProviderErrorDomain) {
    for (auto kind : {FP::notAuthenticated, FP::insufficientQuota, FP::serverUnreachable, FP::noSuchItem,
                      FP::cannotSynchronize, FP::excludedFromSync}) {
      if (static_cast<int>(kind) == code) return std::make_exception_ptr(FileProviderError(kind));
    }
  }
  using Cocoa = CocoaError::Kind;
  if (domain == cocoaErrorDomain) {
    for (auto kind : {Cocoa::fileWriteUnknown, Cocoa::fileWriteNoPermission, Cocoa::fileWriteInvalidFileName,
                      Cocoa::userCancelled, Cocoa::featureUnsupported}) {
      if (static_cast<int>(kind) == code) return std::make_exception_ptr(CocoaError(kind));
    }
  }
  return std::make_exception_ptr(DomainControlError(DomainControlError::Kind::hostFailed, answer.errorDescription));
}

}  // namespace orvane::fileprovider::host
