/*
 * Pure rules for the tray item: the context menu's entries, the tooltip, whether a reloaded draft
 * changed, and whether an icon drop is taken. The only Qt input is the dropped URL list.
 * contextMenuEntries builds each entry through the local item helper, and a default MenuEntry,
 * whose title is empty, stands for a separator.
 */
#include "app/shell/StatusItemRules.h"

namespace orvane::app {
namespace {

MenuEntry item(std::string title, MenuAction action, bool enabled = true) {
  MenuEntry entry;
  entry.title = std::move(title);
  entry.action = action;
  entry.enabled = enabled;
  return entry;
}

}  // namespace

std::vector<MenuEntry> contextMenuEntries(const MenuInputs& in) {
  std::vector<MenuEntry> menu;
  const MenuEntry separator;
  if (in.signedInEmail) {
    menu.push_back(item("Signed in as " + *in.signedInEmail, MenuAction::none, false));
    // Only one sync entry is shown, and an error outranks a pause: a paused coordinator with a
    // last error offers Retry, not Resume.
    if (in.lastError) {
      menu.push_back(item("Retry Sync \u2014 " + *in.lastError, MenuAction::retrySync));
    } else if (in.isPaused) {
      menu.push_back(item("Resume Sync", MenuAction::resumeSync));
    } else {
      menu.push_back(item("Pause Sync", MenuAction::pauseSync));
    }
    // One folder gives a direct entry. Two or more give a parent entry with no action, whose
    // submenu holds one openOrvaneFolderForQuivel entry per folder carrying its id. No folders
    // adds nothing.
    if (in.folders.size() == 1) {
      menu.push_back(item("Open Orvane Folder", MenuAction::openOrvaneFolder));
    } else if (in.folders.size() > 1) {
      MenuEntry open = item("Open Orvane Folder", MenuAction::none);
      for (const auto& folder : in.folders) {
        MenuEntry entry = item(folder.name, MenuAction::openOrvaneFolderForQuivel);
        entry.quivelId = folder.id;
        open.submenu.push_back(std::move(entry));
      }
      menu.push_back(std::move(open));
    }
    menu.push_back(item("Sign Out", MenuAction::signOut));
    menu.push_back(separator);
    menu.push_back(item("New Transfer\u2026", MenuAction::none, false));
    menu.push_back(item("Preferences\u2026", MenuAction::openPreferences));
  } else {
    menu.push_back(item("Sign In\u2026", MenuAction::signIn));
  }
  menu.push_back(separator);
  menu.push_back(item("Check for Updates\u2026", MenuAction::checkForUpdates));
  MenuEntry quit = item("Quit Orvane", MenuAction::quit);
  quit.shortcut = std::string(1, 'q');  // assigning the literal trips GCC 12's false -Wrestrict
  menu.push_back(std::move(quit));
  return menu;
}

std::string syncStatusTooltip(bool signedIn, const std::optional<SyncStatus>& status) {
  if (!signedIn) return "Signed out";
  // Without a primary coordinator's status the tooltip reads as up to date, as it does for any
  // kind the switch does not return on.
  if (!status) return "Everything is up to date";
  switch (status->kind) {
    case SyncStatus::Kind::upToDate: return "Everything is up to date";
    case SyncStatus::Kind::paused:
      // A pause the user made shows no reason; any other pause appends status->reason after the
      // dash.
      return status->isUserPause() ? "Sync paused" : "Sync paused \u2014 " + status->reason;
    case SyncStatus::Kind::syncing: return "Syncing\u2026";
    case SyncStatus::Kind::waitingForConnection: return "Waiting for connection";
  }
  return "Everything is up to date";
}

bool finderDraftChanged(const DraftSnapshot& before, const DraftSnapshot& after) {
  // With no draft after the reload, a change is reported when there was one before or the item
  // lists differ, e.g. before {none, [a]} and after {none, []} gives true.
  if (!after.draftId) return before.draftId.has_value() || before.itemIds != after.itemIds;
  if (!before.draftId || *before.draftId != *after.draftId) return true;
  // Same draft id: items are compared in order, so [a, b] against [b, a] counts as a change.
  return before.itemIds != after.itemIds;
}

bool acceptsIconDrop(bool signedIn, bool hasPrimaryCoordinator) { return signedIn && hasPrimaryCoordinator; }

std::optional<std::vector<std::filesystem::path>> droppedFiles(const QList<QUrl>& urls) {
  if (urls.isEmpty()) return std::nullopt;
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) return std::nullopt;
    files.emplace_back(url.toLocalFile().toStdString());
  }
  return files;
}

}  // namespace orvane::app
