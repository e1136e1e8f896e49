/*
 * Implements LoginItem as an XDG autostart desktop file. Registering writes the entry text to a
 * hidden temporary file and renames it over the entry; unregistering removes the entry. status
 * reads the file back and reports enabled only on a byte-for-byte match with the expected text.
 * The folder is fixed at construction or, when empty, found from the config directory on each
 * call.
 */
#include "platform/desktop/LoginItem.h"

#include <fstream>
#include <sstream>

#include "platform/container/Container.h"

namespace orvane::desktop {
namespace {

constexpr const char* entryName = "orvane.desktop";

class AutostartLoginItem final : public LoginItem {
 public:
  AutostartLoginItem(std::filesystem::path program, std::filesystem::path folder)
      : program_(std::move(program)), folder_(std::move(folder)) {}

  void registerItem() override {
    const auto file = entryFile();
    std::error_code error;
    // The error is ignored here: a folder that cannot be made shows up as the write below failing.
    std::filesystem::create_directories(file.parent_path(), error);
    // The temporary file sits in the same folder, so the rename replaces the entry whole and never
    // leaves it half-written.
    const auto temporary = file.parent_path() / (std::string(".") + entryName + ".tmp");
    {
      std::ofstream out(temporary, std::ios::trunc);
      out << entryText();
      if (!out.flush()) throw LoginItemError(LoginItemError::Kind::writeFailed, "cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, file, error);
    if (error) throw LoginItemError(LoginItemError::Kind::writeFailed, "cannot write " + file.string());
  }

  void unregisterItem() override {
    std::error_code error;
    // Removing an entry that does not exist reports no error, so unregistering twice succeeds.
    std::filesystem::remove(entryFile(), error);
    if (error) throw LoginItemError(LoginItemError::Kind::writeFailed, "cannot remove the autostart entry");
  }

  LoginItemStatus status() const override {
    std::filesystem::path file;
    try {
      file = entryFile();
    } catch (const LoginItemError&) {
      // Without a config directory there can be no entry, so status reports not registered instead
      // of throwing.
      return LoginItemStatus::notRegistered;
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // An entry edited by hand, or written for another program path, reads as not registered.
    return in && text.str() == entryText() ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
  }

 private:
  std::filesystem::path entryFile() const {
    if (!folder_.empty()) return folder_ / entryName;
    auto config = container::configDirectory();
    if (!config) throw LoginItemError(LoginItemError::Kind::noConfigDirectory, "no config directory");
    return *config / "autostart" / entryName;
  }

  std::string entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvane\n"
           "Exec=" + desktopExecArgument(program_.string()) + " " + loginItemArgument + "\n"
           "Icon=orvane\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
  }

  const std::filesystem::path program_;
  const std::filesystem::path folder_;
};

}  // namespace

std::shared_ptr<LoginItem> LoginItem::autostart(std::filesystem::path program, std::filesystem::path autostartFolder) {
  return std::make_shared<AutostartLoginItem>(std::move(program), std::move(autostartFolder));
}

std::string desktopExecArgument(const std::string& argument) {
  // An empty argument is never plain, so it becomes "".
  bool plain = !argument.empty();
  for (char c : argument) {
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`%=").find(c) != std::string_view::npos) plain = false;
  }
  if (plain) return argument;
  // Inside quotes: ", `, $ and \ take a backslash; a key's own escaping then doubles the
  // backslashes, and "%" becomes "%%" so it is no field code.
  std::string quoted = "\"";
  for (char c : argument) {
    // A quoted value gets two backslash characters before a quote, backtick or dollar sign, and
    // four in place of one backslash. Example: a$b is written as "a\\$b" and /opt/a b as "/opt/a
    // b".
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '\\') quoted += "\\\\\\";
    if (c == '%') quoted += '%';
    if (c == '\n') {
      quoted += "\\n";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace orvane::desktop
