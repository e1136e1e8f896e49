/*
 * Maps panel state to side-effect-free decisions: the view to load, whether opening reloads
 * quivels, the footer pause item and a clamped progress fraction. Draft states are matched by
 * exact text, so an unknown string falls to the staged view or to reloading.
 */
#include "app/shell/panel/PanelRules.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace orvane::app::panel {

std::string transferViewName(const std::optional<std::string>& draftState) {
  if (draftState) {
    if (*draftState == "uploading" || *draftState == "zip_wait") return "TransferUploadingView";
    if (*draftState == "done") return "TransferDoneView";
    if (*draftState == "failed" || *draftState == "failed_post_complete") return "TransferErrorView";
  }
  return "TransferStagedView";
}

std::string rootViewName(bool signedIn, bool needsTermsAcceptance, PanelScreen screen,
                         const std::optional<std::string>& draftState) {
  // Sign-in outranks the terms gate, which outranks navigation, so a signed-out user never reaches
  // the terms gate.
  if (!signedIn) return "SignInView";
  if (needsTermsAcceptance) return "TermsGateView";
  switch (screen) {
    case PanelScreen::home:
      return "HomeView";
    case PanelScreen::diagnostics:
      return "DiagnosticsView";
    case PanelScreen::preferences:
      return "PreferencesView";
    case PanelScreen::transferStaged:
    case PanelScreen::transferUploading:
    case PanelScreen::transferDone:
    case PanelScreen::transferError:
      // Which of the four Transfer values was requested does not matter; the draft's state alone
      // picks the view.
      break;
  }
  return transferViewName(draftState);
}

bool panelOpenReloadsQuivels(PanelScreen screen, const std::optional<std::string>& draftState) {
  switch (screen) {
    case PanelScreen::home:
    case PanelScreen::diagnostics:
      return false;
    case PanelScreen::preferences:
      return true;
    case PanelScreen::transferStaged:
    case PanelScreen::transferUploading:
    case PanelScreen::transferDone:
    case PanelScreen::transferError:
      break;
  }
  // These are the states that select the uploading, done and error views. No draft, or any other
  // text, returns true.
  static const std::set<std::string> underWay{"uploading", "zip_wait", "done", "failed", "failed_post_complete"};
  return !draftState || !underWay.count(*draftState);
}

FooterPauseItem footerPauseItem(const std::optional<std::string>& pausedMessage, bool isPaused,
                                bool canTogglePause) {
  // An error pause is reported while isPaused is false, and its retry ignores canTogglePause.
  if (pausedMessage && !isPaused)
    return {FooterPauseItem::Action::retry, "arrow.clockwise", "Retry sync \u2014 " + *pausedMessage, true};
  if (!isPaused) return {FooterPauseItem::Action::pause, "pause.fill", "Pause syncing", canTogglePause};
  return {FooterPauseItem::Action::resume, "play.fill", "Resume syncing", canTogglePause};
}

double clampFraction(double fraction) {
  // NaN fails every comparison, so it is tested explicitly. Zero and negatives give 0, and values
  // above 1 cap at 1, so 1.7 gives 1.0.
  if (std::isnan(fraction) || fraction <= 0) return 0;
  return std::min(fraction, 1.0);
}

}  // namespace orvane::app::panel
