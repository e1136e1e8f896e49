#pragma once

// A window for one piece of panel QML written inline by a test: the piece is the root item, given
// the palette as `pal`. The process's application is a QApplication (the file chooser is a widget).

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <string>

#include "app/shell/panel/PanelEngine.h"
#include "app/shell/panel/PanelPalette.h"
#include "tests/app/shell/panel/PanelTestApp.h"

namespace orvane::test {

struct ComponentHost {
  ComponentHost() {
    panelTestApp<QApplication>();
    app::panel::preparePanelEngine(engine);
    window = std::make_unique<QQuickWindow>();
    window->resize(336, 240);
  }
  ~ComponentHost() {
    delete root;
    window.reset();
  }

  // Loads `body` (QML after the imports) with `pal` set, shows it and returns its root item.
  QQuickItem* load(const std::string& body) {
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport QtQuick.Layouts\nimport Orvane.Panel\n") + body.c_str(),
                      QUrl(QStringLiteral("qrc:/tests/Inline.qml")));
    QObject* object = component.createWithInitialProperties({{"pal", QVariant::fromValue(&palette)}});
    if (!object) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    root = qobject_cast<QQuickItem*>(object);
    root->setParentItem(window->contentItem());
    window->show();
    EXPECT_TRUE(spinUntil([&] { return window->isExposed(); }));
    return root;
  }

  QQuickItem* item(const char* name) const {
    if (root && root->objectName() == QLatin1String(name)) return root;
    return root ? root->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
  }

  app::panel::PanelPalette palette;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* root = nullptr;
};

}  // namespace orvane::test
