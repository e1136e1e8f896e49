#pragma once

// The panel's global footer: its eight items (folder, web, sync now, divider, pause/resume/retry,
// spacer, help and diagnostics, preferences), recomputed from the panel model whenever it changes,
// and what a click on each does. "Sync now" keeps spinning for 2.5 s after each click, on the
// model's clock; every screen makes its own footer, so a new screen's footer starts still.
//
// QML makes one per footer (PanelGlobalFooter.qml) and sets `model`. Main thread only; the pending
// spin resets end with the footer.

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <vector>

#include "app/shell/panel/PanelModel.h"

namespace orvane::app {
class AppTimer;
}

namespace orvane::app::panel {

class PanelFooter : public QObject {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(orvane::app::panel::PanelModel* model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
  Q_PROPERTY(bool syncSpinning READ syncSpinning NOTIFY itemsChanged)

 public:
  static constexpr auto syncSpinTime = std::chrono::milliseconds(2500);

  // One footer item as QML draws it: kind "button", "divider" or "spacer"; buttons also carry
  // icon, tooltip, enabled and spinning.
  struct Item {
    enum class Kind { button, divider, spacer };
    Kind kind = Kind::button;
    std::string icon;
    std::string tooltip;
    bool enabled = true;
    bool spinning = false;
    bool operator==(const Item&) const = default;
  };

  explicit PanelFooter(QObject* parent = nullptr);
  ~PanelFooter() override;

  PanelModel* model() const { return model_; }
  void setModel(PanelModel* model);

  std::vector<Item> itemList() const;
  QVariantList items() const;
  bool syncSpinning() const { return syncSpinning_; }

  // A click on the item at `index` (0-based); disabled items and non-buttons do nothing.
  Q_INVOKABLE void activate(int index);

 signals:
  void modelChanged();
  void itemsChanged();

 private:
  void setSyncSpinning(bool spinning);

  QPointer<PanelModel> model_;
  bool syncSpinning_ = false;
  std::vector<std::unique_ptr<AppTimer>> spinResets_;
};

}  // namespace orvane::app::panel
