#pragma once

// The desktop's appearance as the settings portal reports it (org.freedesktop.appearance):
// "color-scheme" 1 asks for dark, anything else (or no portal) is light; "contrast" 1 asks for
// high contrast, which we take as reduce transparency. Both are followed as the user changes them.
// Main thread. Until the portal answered both reads (isSettled), the appearance is light without
// reduced transparency.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariant>

#include "platform/desktop/BusNameOwner.h"

namespace orvane::desktop {

struct Appearance {
  bool dark = false;
  bool reduceTransparency = false;
  friend bool operator==(const Appearance&, const Appearance&) = default;
};

class AppearanceSource : public QObject {
  Q_OBJECT

 public:
  virtual Appearance current() const = 0;

 signals:
  void changed(orvane::desktop::Appearance appearance);
};

class PortalAppearance final : public AppearanceSource {
  Q_OBJECT

 public:
  // Reads both settings from the portal on bus and listens for their changes.
  explicit PortalAppearance(QDBusConnection bus);

  Appearance current() const override { return appearance_; }
  // Both first reads were answered, with a value or an error.
  bool isSettled() const { return unanswered_ == 0; }

 private slots:
  void onSettingChanged(const QDBusMessage& message);

 private:
  void read(const QString& key);
  void apply(const QString& key, const QVariant& value);

  QDBusConnection bus_;
  BusNameOwner portal_;  // whose setting changes count
  Appearance appearance_;
  int unanswered_ = 0;
};

}  // namespace orvane::desktop

Q_DECLARE_METATYPE(orvane::desktop::Appearance)
