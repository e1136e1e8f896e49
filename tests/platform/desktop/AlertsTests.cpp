#include "platform/desktop/Alerts.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QTimer>

#include "DesktopApplication.h"

// Qt Gui keeps its font database (freetype, harfbuzz) until the process ends; that is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6Gui.so\n"; }

namespace orvane::desktop {
namespace {

QMessageBox* shownMessageBox() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
  return nullptr;
}

// A file name is shown as written, whatever markup it seems to hold; and show() returns with the
// alert still up, without a nested event loop, in which the caller's deferred deletions would run
// under it (a forwarded open's socket did).
TEST(MessageBoxAlerts, ShowBothTextsAsPlainTextAndReturnWithTheAlertStillUp) {
  test::desktopApplication();
  const std::string fileName = "<b>Q&amp;A</b> <img src=x>.olink";
  // Were show() to wait for the user, this stands in for them.
  QTimer user;
  user.setSingleShot(true);
  QObject::connect(&user, &QTimer::timeout, [] {
    if (auto* box = shownMessageBox()) box->accept();
  });
  user.start(2000);

  Alerts::messageBox()->show("Can't open <this> link", fileName + " doesn't point to a web (http or https) address.");

  ASSERT_TRUE(user.isActive()) << "show() waited for the alert to be dismissed";
  user.stop();
  QPointer<QMessageBox> box = shownMessageBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Can't open <this> link");
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(QTextDocumentFragment::fromHtml(box->informativeText()).toPlainText().toStdString(),
            fileName + " doesn't point to a web (http or https) address.");
  box->accept();
  EXPECT_TRUE(test::spinUntil([&] { return box.isNull(); })) << "a dismissed alert is released";
}

}  // namespace
}  // namespace orvane::desktop
