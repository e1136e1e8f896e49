#pragma once

// Puts the program's Nautilus scripts in the user's script menu: each executable file of the
// installed folder gets a symbolic link of the same name in <home>/.local/share/nautilus/scripts
// (made when missing). Run at every start: a link already there to the same file is left as it
// is, and any other entry of that name (the user's own script, folder or link) is never replaced.
// Calling thread; never throws: a failure is that script's outcome.

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::fileprovider::host {

struct ScriptLink {
  enum class Outcome {
    linked,         // the link was made now
    alreadyLinked,  // the link was there already
    keptOther,      // something else has the name; left alone
    failed,         // the folder or the link could not be made; osError holds errno
  };
  std::string name;
  Outcome outcome = Outcome::failed;
  int osError = 0;
};

// One outcome per installed script, by name; none when the installed folder is missing.
std::vector<ScriptLink> linkNautilusScripts(const std::filesystem::path& installedFolder,
                                            const std::filesystem::path& home);

}  // namespace orvane::fileprovider::host
