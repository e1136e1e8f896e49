/*
 * Tests loadDroppedFileURLs and chooseFilesToSend, which both hand a QList<QUrl> to a completion
 * later through the event loop, never inside the call, and never once their context QObject is
 * gone. It also tests the FileDropZone QML item in a ComponentHost, fed synthetic drag events on
 * its window.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/shell/panel/DropIntake.h"
#include "tests/app/shell/panel/ComponentHost.h"

namespace orvane::app::panel {
namespace {

using test::spinUntil;

// Counts completion calls and keeps the last delivered list. The completion captures `this`, so a
// Delivery is declared before, and outlives, any context that could still deliver.
struct Delivery {
  int calls = 0;
  QList<QUrl> urls;
  DroppedURLsCompletion completion() {
    return [this](QList<QUrl> delivered) {
      ++calls;
      urls = std::move(delivered);
    };
  }
};

TEST(DropIntake, DeliversLocalFilesInDropOrderOnceAndLater) {
  test::panelTestApp<QApplication>();
  const auto file = [](const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
  struct Case {
    const char* name;
    QList<QUrl> dropped;
    QList<QUrl> delivered;
  };
  // Only local file URLs pass, in drop order. Other schemes are dropped silently, and an empty
  // result is still delivered once.
  const Case cases[] = {
      {"three files keep their order", {file("/tmp/c.txt"), file("/tmp/a.txt"), file("/tmp/b")},
       {file("/tmp/c.txt"), file("/tmp/a.txt"), file("/tmp/b")}},
      {"web links and other schemes are skipped",
       {QUrl("https://example.com/a.txt"), file("/tmp/a b.txt"), QUrl("sftp://host/x"), file("/tmp/d")},
       {file("/tmp/a b.txt"), file("/tmp/d")}},
      {"nothing usable still delivers, empty", {QUrl("https://example.com/")}, {}},
      {"an empty drop delivers, empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QObject context;
    Delivery delivery;
    loadDroppedFileURLs(c.dropped, &context, delivery.completion());
    EXPECT_EQ(delivery.calls, 0) << "never inside the call";
    ASSERT_TRUE(spinUntil([&] { return delivery.calls > 0; }));
    // An extra round of events would expose a second, duplicate delivery.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(delivery.urls, c.delivered);
  }
}

TEST(DropIntake, NothingReachesAGoneContext) {
  test::panelTestApp<QApplication>();
  Delivery delivery;
  {
    QObject context;
    loadDroppedFileURLs({QUrl::fromLocalFile("/tmp/a")}, &context, delivery.completion());
  }
  // The context was destroyed before the event loop ran, so the queued delivery must be dropped.
  QCoreApplication::processEvents();
  EXPECT_EQ(delivery.calls, 0);
}

// The chooser takes files and a folder together, delivers on Open and never on Cancel.
TEST(DropIntake, ChooserDeliversOnConfirmOnly) {
  test::panelTestApp<QApplication>();
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("Photos"));
  // Opening for writing creates an empty notes.txt for the chooser to find.
  QFile(dir.filePath("notes.txt")).open(QIODevice::WriteOnly);

  QObject context;
  Delivery delivery;
  QPointer<QFileDialog> chooser = chooseFilesToSend(nullptr, &context, delivery.completion());
  ASSERT_TRUE(chooser);
  EXPECT_TRUE(chooser->isVisible());
  EXPECT_FALSE(chooser->isModal());
  EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_TRUE(chooser->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  chooser->setDirectory(dir.path());
  // Quoted names select a file and a folder together in one selection.
  chooser->selectFile("\"notes.txt\" \"Photos\"");
  // QFileDialog's own accept is protected. Calling the public QDialog::accept still dispatches to
  // it, so the dialog checks the names as its Open button would.
  static_cast<QDialog*>(chooser.data())->accept();  // Open
  EXPECT_EQ(delivery.calls, 0) << "never inside the dialog's own call";
  ASSERT_TRUE(spinUntil([&] { return delivery.calls > 0; }));
  QList<QUrl> expected{QUrl::fromLocalFile(dir.filePath("notes.txt")), QUrl::fromLocalFile(dir.filePath("Photos"))};
  EXPECT_EQ(delivery.urls, expected);
  // A closed chooser deletes itself, which shows as the QPointer turning null.
  EXPECT_TRUE(spinUntil([&] { return chooser.isNull(); })) << "a closed chooser goes";

  QPointer<QFileDialog> cancelled = chooseFilesToSend(nullptr, &context, delivery.completion());
  cancelled->setDirectory(dir.path());
  cancelled->selectFile("notes.txt");
  cancelled->reject();
  EXPECT_TRUE(spinUntil([&] { return cancelled.isNull(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(delivery.calls, 1) << "cancel delivers nothing";

  QPointer<QFileDialog> missing = chooseFilesToSend(nullptr, &context, delivery.completion());
  missing->setDirectory(dir.path());
  missing->selectFile("gone.txt");
  static_cast<QDialog*>(missing.data())->accept();
  QCoreApplication::processEvents();
  // The dialog refuses a name that does not exist, so it neither closes nor delivers.
  EXPECT_TRUE(missing && missing->isVisible()) << "a name that is not there keeps the chooser open";
  EXPECT_EQ(delivery.calls, 1);
  // The still-open chooser is deleted here so it does not outlive the test.
  delete missing;
}

TEST(DropIntake, ChooserClosesWithItsContext) {
  test::panelTestApp<QApplication>();
  Delivery delivery;
  QPointer<QFileDialog> chooser;
  {
    QObject context;
    // The chooser is tied to the context: destroying the context closes it without any delivery.
    chooser = chooseFilesToSend(nullptr, &context, delivery.completion());
    ASSERT_TRUE(chooser && chooser->isVisible());
  }
  EXPECT_TRUE(spinUntil([&] { return chooser.isNull(); }));
  EXPECT_EQ(delivery.calls, 0);
}

// A drag of files over the zone tints it; the drop hands over the zone's local files.
TEST(FileDropZone, HoverTintsAndDropDelivers) {
  test::ComponentHost host;
  auto* zone = host.load("FileDropZone {\n objectName: \"zone\"\n width: 316; height: 80\n"
                         " property var got: null\n property int deliveries: 0\n"
                         " onReceived: (urls) => { got = urls; deliveries++ }\n}\n");
  ASSERT_NE(zone, nullptr);
  auto* fill = host.item("dropZoneFill");
  // At rest the zone's fill is fully transparent.
  EXPECT_EQ(fill->property("color").value<QColor>().alpha(), 0);

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp/one.txt"), QUrl("https://example.com/x"), QUrl::fromLocalFile("/tmp/two")});
  const QPoint inside(100, 40);
  // The events go to the window, which routes them to the item under point (100, 40), inside the
  // zone's 316×80 area at the origin.
  QDragEnterEvent enter(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(host.window.get(), &enter);
  QDragMoveEvent move(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(host.window.get(), &move);
  EXPECT_TRUE(zone->property("targeted").toBool());
  // While targeted, the fill takes the light palette's accent tint.
  EXPECT_EQ(fill->property("color").value<QColor>(), PanelPalette::resolve(PanelPalette::Token::accentTint, false));

  QDropEvent drop(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(host.window.get(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  // The drop is delivered asynchronously, so the test spins until the QML counter reaches one.
  // Only the two local files survive, in order.
  ASSERT_TRUE(spinUntil([&] { return zone->property("deliveries").toInt() == 1; }));
  EXPECT_FALSE(zone->property("targeted").toBool());
  const auto got = zone->property("got").value<QList<QUrl>>();
  EXPECT_EQ(got, (QList<QUrl>{QUrl::fromLocalFile("/tmp/one.txt"), QUrl::fromLocalFile("/tmp/two")}));
}

}  // namespace
}  // namespace orvane::app::panel
