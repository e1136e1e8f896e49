/*
 * Accessors on PanelModel that read through its live source: the attached app state, the transfer
 * model, the signed-in user's email, and the preferences services it stores.
 */
#include "app/screens/preferences/PreferencesServices.h"
#include "app/shell/panel/PanelModel.h"
#include "app/state/AppState.h"
#include "app/transfer/TransferModel.h"

namespace orvane::app::panel {

AppState* PanelModel::liveState() const {
  const Live* live = liveSource();
  // No live source yields null, which is why sessionEmail() checks before reading the session.
  return live ? live->state : nullptr;
}

TransferModel* PanelModel::transfers() const { return transferModel_; }

std::optional<std::string> PanelModel::sessionEmail() const {
  const AppState* state = liveState();
  if (!state) return std::nullopt;
  const auto& user = state->session().user;
  return user ? std::optional<std::string>(user->email) : std::nullopt;
}

void PanelModel::setPreferencesServices(std::shared_ptr<const PreferencesServices> services) {
  preferencesServices_ = std::move(services);
}

}  // namespace orvane::app::panel
