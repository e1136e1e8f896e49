#pragma once

// What the tray item shows and accepts, as pure rules over plain inputs: the context menu's
// entries, the tooltip, whether a reloaded Finder draft is a change worth showing, and the icon-drop
// rules. StatusItemController turns these into Qt objects. Pure; any thread.

#include <QList>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/state/SyncStatus.h"

namespace orvane::app {

// ---- context menu ----

enum class MenuAction {
  none,
  retrySync,
  resumeSync,
  pauseSync,
  openOrvaneFolder,
  openOrvaneFolderForQuivel,  // the entry's quivelId says which
  signIn,
  signOut,
  openPreferences,
  checkForUpdates,
  quit,
};

struct MenuEntry {
  std::string title;  // empty: a separator
  MenuAction action = MenuAction::none;
  bool enabled = true;
  std::string quivelId;            // with openOrvaneFolderForQuivel
  std::string shortcut;            // "q" for quit
  std::vector<MenuEntry> submenu;  // the open-folder entries when more than one quivel is synced
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

struct OpenFolderItem {
  std::string id;    // the quivel id (the domain's identifier)
  std::string name;  // shown
  friend bool operator==(const OpenFolderItem&, const OpenFolderItem&) = default;
};

struct MenuInputs {
  std::optional<std::string> signedInEmail;  // none: signed out
  std::optional<std::string> lastError;      // of the primary coordinator
  bool isPaused = false;
  std::vector<OpenFolderItem> folders;       // in the order of the synced quivels
};

std::vector<MenuEntry> contextMenuEntries(const MenuInputs& inputs);

// ---- tooltip ----

// status: the primary coordinator's; none without one.
std::string syncStatusTooltip(bool signedIn, const std::optional<SyncStatus>& status);

// ---- Transfers staged from the file manager ----

struct DraftSnapshot {
  std::optional<std::string> draftId;
  std::vector<std::string> itemIds;  // in order
};

// Whether a reload turned before into after in a way the user should see.
bool finderDraftChanged(const DraftSnapshot& before, const DraftSnapshot& after);

// ---- icon drop (trays on Linux deliver no drops; kept for those that will) ----

// A drop is taken only while signed in with a quivel being synced.
bool acceptsIconDrop(bool signedIn, bool hasPrimaryCoordinator);
// The dropped files, or none when the list is empty or anything in it is not a local file.
std::optional<std::vector<std::filesystem::path>> droppedFiles(const QList<QUrl>& urls);

}  // namespace orvane::app
