#pragma once

// Starting Orvane when the user logs in: an XDG autostart entry ("orvane.desktop" in the
// autostart folder of the user's config directory) that runs the program with "--login-item".
// Any thread; the operations touch only that one file.

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::desktop {

inline constexpr const char* loginItemArgument = "--login-item";

class LoginItemError : public std::exception {
 public:
  enum class Kind {
    noConfigDirectory,  // neither ORVANE_HOME, XDG_CONFIG_HOME nor HOME says where it goes
    writeFailed,        // the entry could not be written or removed
  };
  LoginItemError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
};

// As the platform's login-item service numbers them. The autostart entry reports only the first
// two; the others are for callers that have no entry to ask (notFound) and for their fakes.
enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // Throw LoginItemError.
  virtual void registerItem() = 0;
  virtual void unregisterItem() = 0;
  virtual LoginItemStatus status() const = 0;

  // The entry in autostartFolder that runs program. An empty folder: the user's, found at each
  // call (<config dir>/autostart, as platform/container finds the config directory).
  static std::shared_ptr<LoginItem> autostart(std::filesystem::path program, std::filesystem::path autostartFolder = {});
};

// A value for a desktop entry's Exec key: quoted as the Desktop Entry Specification asks.
std::string desktopExecArgument(const std::string& argument);

}  // namespace orvane::desktop
