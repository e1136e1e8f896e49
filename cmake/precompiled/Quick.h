#pragma once

// Qt.h and the Qt Quick headers of the panel and the targets over it.

#include "Qt.h"

#include <QAbstractListModel>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>
