/*
 * Builds the notification titles and bodies from the conflict kind, file names and recovery paths,
 * and the action lists each notification offers.
 */
#include "app/shell/NotificationTexts.h"

namespace orvane::app::notification {

Texts conflictTexts(const std::string& kind, const std::string& finderName) {
  if (kind == "restored_while_edited") {
    return {"Restored \"" + finderName + "\"", "It was in the Orvane trash, but you had local edits."};
  }
  // Any other kind, unknown ones included, gets the text for an edit made in both places.
  return {"\"" + finderName + "\" was edited here and in the web",
          "Your version is saved in the file's history. Click to review in Orvane."};
}

Texts recoveryTexts(const std::filesystem::path& kept, bool folder) {
  if (folder) {
    return {"Files kept in Orvane Recovery", "Files that were not uploaded yet are in " + kept.string() + "."};
  }
  return {"\"" + kept.filename().string() + "\" could not be uploaded",
          "Your version is kept in " + kept.parent_path().string() + "."};
}

// Only the default action, with an empty title, so a conflict notification offers just a click.
std::vector<desktop::NotificationAction> conflictActions() { return {{desktop::NotificationCenter::defaultAction, ""}}; }

std::vector<desktop::NotificationAction> transferReadyActions() {
  return {{desktop::NotificationCenter::defaultAction, ""},
          {openLinkAction, "Open link"},
          {copyAgainAction, "Copy again"},
          {manageAction, "Manage"}};
}

}  // namespace orvane::app::notification
