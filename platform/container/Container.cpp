/*
 * Resolves the user's data and config directories from the environment at each call and builds the
 * group container, its tmp folder and the defaults folder beneath them. Every public path goes
 * through userDirectory, and the group paths check the name before anything else. The create
 * functions turn a failed createPrivateDirectories into a ContainerError carrying its errno.
 */
#include "platform/container/Container.h"

#include <cstdlib>
#include <cstring>

#include "platform/container/PrivateDirectories.h"

namespace orvane::container {
namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one set to the empty string are treated alike, so an empty ORVANE_HOME
  // falls through to the XDG rules.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> orvaneHome() {
  auto value = environment("ORVANE_HOME");
  if (!value) return std::nullopt;
  std::error_code ignored;
  // On failure absolute returns an empty path and sets the ignored code, and the raw value is then
  // used as given.
  auto absolute = std::filesystem::absolute(*value, ignored);
  return absolute.empty() ? std::filesystem::path(*value) : absolute;
}

// The XDG rule: a relative value is invalid and ignored.
std::optional<std::filesystem::path> absoluteEnvironmentPath(const char* name) {
  auto value = environment(name);
  if (!value || !std::filesystem::path(*value).is_absolute()) return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> userDirectory(const char* orvaneHomeChild, const char* xdgVariable,
                                                   const char* homeRelative) {
  // With ORVANE_HOME=/srv/o the data directory is /srv/o/data even when XDG_DATA_HOME is set; with
  // neither, HOME=/home/u gives /home/u/.local/share.
  if (auto home = orvaneHome()) return *home / orvaneHomeChild;
  if (auto xdg = absoluteEnvironmentPath(xdgVariable)) return *xdg;
  if (auto home = absoluteEnvironmentPath("HOME")) return *home / homeRelative;
  return std::nullopt;
}

// The explicit length 2 puts both '/' and NUL in the set; a plain literal would end at the NUL.
void validateAppGroup(std::string_view appGroup) {
  // The name becomes one path component; anything that could climb or split it is refused.
  if (appGroup.empty() || appGroup == "." || appGroup == ".." ||
      appGroup.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    throw ContainerError(ContainerError::Kind::invalidAppGroup, "not a valid application group name");
  }
}

}  // namespace

ContainerError::ContainerError(Kind k, std::string d, int e) : kind(k), detail(std::move(d)), errorNumber(e) {}

std::optional<std::filesystem::path> dataDirectory() {
  return userDirectory("data", "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> configDirectory() {
  return userDirectory("config", "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> groupContainerPath(std::string_view appGroup) {
  // Checked first, so a bad name throws even when no data directory exists.
  validateAppGroup(appGroup);
  auto data = dataDirectory();
  if (!data) return std::nullopt;
  return *data / "orvane" / "group" / std::string(appGroup);
}

std::optional<std::filesystem::path> createGroupContainer(std::string_view appGroup) {
  auto path = groupContainerPath(appGroup);
  if (!path) return std::nullopt;
  // An empty error_code means success, so only a set code enters here.
  if (auto error = createPrivateDirectories(*path)) {
    throw ContainerError(ContainerError::Kind::creationFailed,
                         "cannot create the application group container " + path->string() + ": " +
                             error.message(),
                         error.value());
  }
  return path;
}

std::optional<std::filesystem::path> createTemporaryDirectory(std::string_view appGroup) {
  auto container = groupContainerPath(appGroup);
  if (!container) return std::nullopt;
  // Creating tmp also creates the container and every missing parent above it.
  const std::filesystem::path path = *container / "tmp";
  if (auto error = createPrivateDirectories(path)) {
    throw ContainerError(ContainerError::Kind::creationFailed,
                         "cannot create the temporary folder " + path.string() + ": " + error.message(),
                         error.value());
  }
  return path;
}

std::optional<std::filesystem::path> standardDefaultsDirectory() {
  auto config = configDirectory();
  if (!config) return std::nullopt;
  return *config / "orvane";
}

}  // namespace orvane::container
