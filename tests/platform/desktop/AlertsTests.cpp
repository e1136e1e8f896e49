#include "platform/desktop/Alerts.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTextDocumentFragment>
#include <QTimer>

#include "DesktopApplication.h"

// Qt Gui keeps its font database (freetype, harfbuzz) until the process ends; that is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6Gui.so\n"; }

namespace orvane::desktop {
namespace {

// A file name is shown as written, whatever markup it seems to hold.
TEST(MessageBoxAlerts, ShowBothTextsAsPlainText) {
  test::desktopApplication();
  const std::string fileName = "<b>Q&amp;A</b> <img src=x>.olink";
  QString text, shownInformative;
  Qt::TextFormat format = Qt::AutoText;
  int polls = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box && ++polls < 500) return;
    poll.stop();
    ASSERT_NE(box, nullptr);
    text = box->text();
    format = box->textFormat();
    shownInformative = QTextDocumentFragment::fromHtml(box->informativeText()).toPlainText();
    box->accept();
  });
  poll.start(10);

  Alerts::messageBox()->show("Can't open <this> link", fileName + " doesn't point to a web (http or https) address.");

  EXPECT_EQ(text, "Can't open <this> link");
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(shownInformative.toStdString(), fileName + " doesn't point to a web (http or https) address.");
}

}  // namespace
}  // namespace orvane::desktop
