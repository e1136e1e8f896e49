#pragma once

// The panel's small decisions, as pure functions so they are tested without a window: which view
// fills the panel, the footer's pause item, and the progress bar's clamp.

#include <optional>
#include <string>

#include "app/shell/panel/PanelScreen.h"

namespace orvane::app::panel {

// The QML file (without ".qml") that fills the panel: the sign-in screen when signed out, the
// terms gate while the terms wait for acceptance, else the screen named by `screen`; the four
// Transfer values pick the Transfer screen by the draft's state text (none without a draft).
std::string rootViewName(bool signedIn, bool needsTermsAcceptance, PanelScreen screen,
                         const std::optional<std::string>& draftState);

// The Transfer screen for a draft state: uploading for "uploading" and "zip_wait", done for "done",
// error for "failed" and "failed_post_complete", staged for everything else (no draft, "staged",
// "queued_offline", or a text that is no known state).
std::string transferViewName(const std::optional<std::string>& draftState);

// Whether opening the panel re-checks the quivel list and the Transfer targets: on the preferences
// screen, and on a Transfer screen unless a send is under way, done or failed (draft states
// "uploading", "zip_wait", "done", "failed", "failed_post_complete").
bool panelOpenReloadsQuivels(PanelScreen screen, const std::optional<std::string>& draftState);

// Item 5 of the global footer.
struct FooterPauseItem {
  enum class Action { retry, pause, resume };
  Action action;
  std::string icon;
  std::string tooltip;
  bool enabled;
};

// pausedMessage: the message of a paused status, none for any other status. A status paused by an
// error (not by the user) offers a retry, always enabled; else pause or resume, enabled when there
// is a coordinator to act on.
FooterPauseItem footerPauseItem(const std::optional<std::string>& pausedMessage, bool isPaused,
                                bool canTogglePause);

// The progress bar's fill fraction in [0, 1]. Anything that is not a number is 0: a NaN width
// would break the layout.
double clampFraction(double fraction);

}  // namespace orvane::app::panel
