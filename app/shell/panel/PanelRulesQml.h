#pragma once

// The panel's rules that QML calls directly (PanelRules in QML). Stateless.

#include <QFile>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/shell/panel/PanelRules.h"
#include "app/shell/panel/SymbolImageProvider.h"

namespace orvane::app::panel {

class PanelRulesQml : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(PanelRules)
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE static double clampFraction(double fraction) { return panel::clampFraction(fraction); }
  // The logo's symbol: our logo, or "cloud.fill" when its resource is missing (decided once).
  Q_INVOKABLE static QString logoSymbol() {
    static const QString symbol = QFile::exists(SymbolImageProvider::symbolPath(QStringLiteral("OrvaneLogoPanel")))
                                      ? QStringLiteral("OrvaneLogoPanel")
                                      : QStringLiteral("cloud.fill");
    return symbol;
  }
};

}  // namespace orvane::app::panel
