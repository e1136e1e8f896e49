#pragma once

// The user's directories and the application-group container that both programs share.
//
// ORVANE_HOME, when set and non-empty, holds everything: <ORVANE_HOME>/data and <ORVANE_HOME>/config
// (a relative value is taken against the working directory at the time of the call). Otherwise the
// XDG rules apply: $XDG_DATA_HOME or $HOME/.local/share, $XDG_CONFIG_HOME or $HOME/.config, where
// an empty or relative XDG value is ignored. There is no fallback beyond HOME: without any of
// these the directory is unknown.
//
//   <data dir>/orvane/group/<appGroup>/      the application-group container
//   <data dir>/orvane/group/<appGroup>/tmp/  its temporary files, such as downloads: on the
//                                            container's file system, so they move in by rename
//   <config dir>/orvane/                  the standard defaults

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::container {

class ContainerError : public std::exception {
 public:
  enum class Kind { invalidAppGroup, creationFailed };
  ContainerError(Kind kind, std::string detail, int errorNumber = 0);
  const char* what() const noexcept override { return detail.c_str(); }

  Kind kind;
  std::string detail;
  int errorNumber;  // errno of a failed creation, 0 otherwise
};

std::optional<std::filesystem::path> dataDirectory();
std::optional<std::filesystem::path> configDirectory();

// The container's path, whether or not it exists yet; nullopt when there is no data directory.
// An appGroup that is empty, ".", "..", or holds "/" or NUL fails with invalidAppGroup.
std::optional<std::filesystem::path> groupContainerPath(std::string_view appGroup);

// As groupContainerPath, and creates every missing directory on the way with mode 0700.
// A directory that cannot be created fails with creationFailed.
std::optional<std::filesystem::path> createGroupContainer(std::string_view appGroup);

// The container's temporary folder, created as createGroupContainer creates the container.
std::optional<std::filesystem::path> createTemporaryDirectory(std::string_view appGroup);

// <config dir>/orvane/, where the standard defaults live; nullopt when there is no config directory.
std::optional<std::filesystem::path> standardDefaultsDirectory();

}  // namespace orvane::container
