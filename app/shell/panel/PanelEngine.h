#pragma once

// Readies a QML engine for the panel's QML: the module Orvane.Panel (its C++ types and files) and
// the symbol image provider. Main thread.

class QQmlEngine;

namespace orvane::app::panel {

void preparePanelEngine(QQmlEngine& engine);

}  // namespace orvane::app::panel
