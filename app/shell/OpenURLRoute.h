#pragma once

// Where a URL that the desktop asks us to open goes: our scheme's two routes, a file that may be
// a placeholder, or nowhere. Pure; scheme, host and path are compared exactly as QUrl reports
// them (QUrl lower-cases scheme and host).

#include <QUrl>

#include <filesystem>
#include <variant>

namespace orvane::app {

struct IgnoredURL {
  friend bool operator==(const IgnoredURL&, const IgnoredURL&) = default;
};
// "orvane-desktop://transfer-staged[/any]": the extension staged a Transfer.
struct TransferStagedURL {
  friend bool operator==(const TransferStagedURL&, const TransferStagedURL&) = default;
};
// "orvane-desktop://auth/callback?...": the browser sign-in's answer.
struct SignInCallbackURL {
  QUrl url;
  friend bool operator==(const SignInCallbackURL&, const SignInCallbackURL&) = default;
};
// A local file, maybe a placeholder.
struct OpenedFile {
  std::filesystem::path path;
  friend bool operator==(const OpenedFile&, const OpenedFile&) = default;
};

using OpenURLRoute = std::variant<IgnoredURL, TransferStagedURL, SignInCallbackURL, OpenedFile>;

inline constexpr const char* orvaneURLScheme = "orvane-desktop";

OpenURLRoute routeOpenURL(const QUrl& url);

}  // namespace orvane::app
