/*
 * Builds the footer's fixed list of eight items anew on each read and maps a click, by its index,
 * to a model action. Only two things vary. The pause item's icon, tooltip, enabled flag and action
 * come from footerPauseItem over the model's pause state. The sync button's spin comes from
 * `syncSpinning_`. Every model stateChanged re-emits itemsChanged, so QML rereads `items`.
 */
#include "app/shell/panel/PanelFooter.h"

#include <QVariantMap>

#include "app/shell/panel/PanelRules.h"
#include "app/state/AppClock.h"

namespace orvane::app::panel {

PanelFooter::PanelFooter(QObject* parent) : QObject(parent) {}
PanelFooter::~PanelFooter() = default;

void PanelFooter::setModel(PanelModel* model) {
  if (model == model_) return;
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  // Connections to a previous model were cut above, so an old model's changes no longer refresh
  // this footer.
  if (model_) connect(model_, &PanelModel::stateChanged, this, &PanelFooter::itemsChanged);
  emit modelChanged();
  emit itemsChanged();
}

std::vector<PanelFooter::Item> PanelFooter::itemList() const {
  using Kind = Item::Kind;
  // With no model, the pause item is computed as not paused, with no message and no toggle.
  const auto pause = model_ ? footerPauseItem(model_->pausedMessage(), model_->isPaused(), model_->canTogglePause())
                            : footerPauseItem(std::nullopt, false, false);
  return {
      {Kind::button, "folder", "Open Orvane folder in the file manager", true, false},
      {Kind::button, "globe", "Open Orvane on the web", true, false},
      {Kind::button, "arrow.triangle.2.circlepath", "Sync now", true, syncSpinning_},
      {Kind::divider, "", "", true, false},
      {Kind::button, pause.icon, pause.tooltip, pause.enabled, false},
      {Kind::spacer, "", "", true, false},
      {Kind::button, "questionmark.circle", "Help & diagnostics", true, false},
      {Kind::button, "gearshape", "Preferences", true, false},
  };
}

QVariantList PanelFooter::items() const {
  QVariantList list;
  for (const auto& item : itemList()) {
    QVariantMap map;
    // These strings are the kind names the QML delegates switch on.
    map["kind"] = item.kind == Item::Kind::button ? "button" : item.kind == Item::Kind::divider ? "divider" : "spacer";
    map["icon"] = QString::fromStdString(item.icon);
    map["tooltip"] = QString::fromStdString(item.tooltip);
    map["enabled"] = item.enabled;
    map["spinning"] = item.spinning;
    list.push_back(map);
  }
  return list;
}

void PanelFooter::setSyncSpinning(bool spinning) {
  if (spinning == syncSpinning_) return;
  syncSpinning_ = spinning;
  emit itemsChanged();
}

void PanelFooter::activate(int index) {
  if (!model_) return;
  const auto list = itemList();
  if (index < 0 || index >= static_cast<int>(list.size())) return;
  const Item& item = list[static_cast<std::size_t>(index)];
  if (item.kind != Item::Kind::button || !item.enabled) return;
  // The cases follow the order in itemList. Indices 3 and 5, the divider and the spacer, were
  // already rejected above.
  switch (index) {
    case 0:
      model_->openOrvaneFolder();
      break;
    case 1:
      model_->openWebBase();
      break;
    case 2:
      model_->syncNow();
      setSyncSpinning(true);
      // Each click schedules its own reset; the first one due stops the spin.
      std::erase_if(spinResets_, [](const auto& timer) { return !timer->isActive(); });
      // For example, with clicks at 0 s and 1 s, the reset due at 2.5 s stops the spin. The one at
      // 3.5 s then sets false again, which is a no-op.
      spinResets_.push_back(model_->clock()->startTimer(syncSpinTime, [this] { setSyncSpinning(false); }));
      break;
    case 4: {
      // The action is recomputed from the model's state at click time rather than taken from the
      // drawn item.
      const auto pause = footerPauseItem(model_->pausedMessage(), model_->isPaused(), model_->canTogglePause());
      if (pause.action == FooterPauseItem::Action::retry) model_->retrySync();
      else if (pause.action == FooterPauseItem::Action::pause) model_->pauseSync();
      else model_->resumeSync();
      break;
    }
    case 6:
      model_->setScreen(PanelScreen::diagnostics);
      break;
    case 7:
      model_->setScreen(PanelScreen::preferences);
      break;
    default:
      break;
  }
}

}  // namespace orvane::app::panel
