// The Transfer screens driven as a user drives them: clicks and keys on the drawn window, checked
// against what the screen draws and what the Transfer model will send.

#include <gtest/gtest.h>

#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "kit/transfer/TransferError.h"
#include "testing/HeldSecureStore.h"
#include "testing/QmlWarningCatcher.h"
#include "tests/app/screens/transfer/TransferScreensFixture.h"
#include "tests/app/shell/panel/PanelTestApp.h"

namespace orvane::test {
namespace {

const QString sceneUrl = QStringLiteral("qrc:/tests/TransferInputScene.qml");

QQuickItem* screenItem(QQuickItem& root, const char* name) {
  return root.findChild<QQuickItem*>(QString::fromLatin1(name));
}

void clickCentre(QQuickWindow& window, const QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(&window, Qt::LeftButton, {},
                    item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  TransferEnv::settle();
}

// The screen laid out at its own height in a window that holds it.
void fitWindow(ShownTransferScreen& shown) {
  TransferEnv::settle();
  shown.window().resize(336, static_cast<int>(std::max(shown.root()->implicitHeight(), 240.0)));
  shown.root()->setHeight(shown.root()->implicitHeight());
  TransferEnv::settle();
}

// A staged screen on a draft whose plan allows a password.
struct StagedScreen {
  explicit StagedScreen(TransferScreensEnv& f) : shown(f, "TransferStagedView", sceneUrl) {
    root = shown.root();
    if (!root) return;
    spinUntil([&] { return shown.window().isExposed(); });
    fitWindow(shown);
    toggle = screenItem(*root, "passwordSwitch");
    field = screenItem(*root, "passwordField");
  }
  // The user clicks the switch.
  void pressSwitch() {
    clickCentre(shown.window(), toggle);
    fitWindow(shown);
  }
  // The user clicks into the field and types at its end.
  void type(const QString& text) {
    clickCentre(shown.window(), field);
    QTest::keyClick(&shown.window(), Qt::Key_End);
    for (const QChar key : text) QTest::keyClick(&shown.window(), key.toLatin1());
    TransferEnv::settle();
  }
  bool switchShowsOn() const { return toggle->property("isOn").toBool(); }

  ShownTransferScreen shown;
  QQuickItem* root = nullptr;
  QQuickItem* toggle = nullptr;
  QQuickItem* field = nullptr;
};

// What the field shows (its text and its dots) is the draft's password, the one Create Transfer
// sends; an empty field is no password.
void expectFieldIsTheDraftsPassword(TransferScreensEnv& f, StagedScreen& screen, const std::string& expected) {
  EXPECT_EQ(screen.field->property("text").toString().toStdString(), expected);
  EXPECT_EQ(screen.field->property("displayText").toString().size(), QString::fromStdString(expected).size())
      << "one dot per character";
  ASSERT_TRUE(f.model->draft());
  EXPECT_EQ(f.model->draft()->password, expected.empty() ? std::nullopt : std::optional(expected));
}

TEST(TransferScreenInput, ThePasswordFieldShowsExactlyWhatWillBeSent) {
  panelTestApp<QApplication>();
  QmlWarningCatcher warnings(QStringLiteral("qrc:/qt/qml/Orvane/Panel/"));
  TransferScreensEnv f;
  f.stageDraft("D1", {TransferEnv::local("a")});
  f.open();
  StagedScreen screen(f);
  ASSERT_NE(screen.root, nullptr) << screen.shown.error();
  ASSERT_NE(screen.toggle, nullptr);
  ASSERT_NE(screen.field, nullptr);
  ASSERT_TRUE(f.model->planForTarget() && f.model->planForTarget()->transferProtection);
  EXPECT_FALSE(screen.field->isVisible());

  screen.pressSwitch();
  ASSERT_TRUE(screen.switchShowsOn());
  ASSERT_TRUE(screen.field->isVisible());
  expectFieldIsTheDraftsPassword(f, screen, "");

  // One character past the 30 kept: the field keeps what the draft keeps.
  const std::string thirty = "012345678901234567890123456789";
  screen.type(QString::fromStdString(thirty) + "X");
  expectFieldIsTheDraftsPassword(f, screen, thirty);
  screen.type("Y");
  expectFieldIsTheDraftsPassword(f, screen, thirty);

  // Off clears both; on again shows the empty field of a draft without a password.
  screen.pressSwitch();
  EXPECT_FALSE(screen.switchShowsOn());
  EXPECT_FALSE(screen.field->isVisible());
  EXPECT_FALSE(f.model->draft()->password);
  screen.pressSwitch();
  ASSERT_TRUE(screen.field->isVisible());
  expectFieldIsTheDraftsPassword(f, screen, "");

  // Every character deleted: no password, the switch stays on.
  screen.type("pw");
  expectFieldIsTheDraftsPassword(f, screen, "pw");
  QTest::keyClick(&screen.shown.window(), Qt::Key_Backspace);
  QTest::keyClick(&screen.shown.window(), Qt::Key_Backspace);
  TransferEnv::settle();
  expectFieldIsTheDraftsPassword(f, screen, "");
  EXPECT_TRUE(screen.switchShowsOn());

  screen.type("secret");
  expectFieldIsTheDraftsPassword(f, screen, "secret");
  clickCentre(screen.shown.window(), screenItem(*screen.root, "createTransferButton"));
  ASSERT_TRUE(spinUntil([&] { return f.stored("D1")->state == "done"; }));
  const auto options = f.service->calls(Op::setOptions);
  ASSERT_EQ(options.size(), 1u) << "the password shown is sent";
  EXPECT_EQ(options.front().password, "secret");
  screen.shown.close();
  TransferEnv::settle();
  EXPECT_EQ(warnings.take().join('\n').toStdString(), "");
}

TEST(TransferScreenInput, APlanWithoutPasswordsGreysTheSwitchAsTheField) {
  panelTestApp<QApplication>();
  TransferScreensEnv f;
  f.service->setPlan("q1", PlanDTO{false, true});
  f.stageDraft("D1", {TransferEnv::local("a")});
  f.open();
  StagedScreen screen(f);
  ASSERT_NE(screen.root, nullptr) << screen.shown.error();
  EXPECT_DOUBLE_EQ(screen.toggle->opacity(), 0.5);
  screen.pressSwitch();
  EXPECT_FALSE(screen.switchShowsOn());
  EXPECT_FALSE(screen.field->isVisible());
  screen.shown.close();
  TransferEnv::settle();
}

TEST(TransferScreenInput, ARestoredDraftShowsItsPasswordOnceTheKeyringAnswers) {
  panelTestApp<QApplication>();
  TransferScreensEnv f;
  // The keyring answers only when the test lets it, as a slow or locked one does.
  auto keyring = std::make_shared<HeldSecureStore>();
  f.database = std::make_shared<SyncDatabase>(f.directory.path() / "SyncDatabase.sqlite",
                                              [c = f.clock] { return c->wallNow(); }, keyring);
  f.stageDraft("D1", {TransferEnv::local("a")});
  f.database->updateDraftOptions("D1", "kept-secret", std::nullopt);
  keyring->hold(true);
  // Let go of the keyring however the test ends, before the model waits for its read.
  const std::unique_ptr<HeldSecureStore, void (*)(HeldSecureStore*)> letGo(keyring.get(),
                                                                          [](HeldSecureStore* k) { k->hold(false); });
  f.model = f.makeModel();
  f.face = app::transfer_screens::TransferFace::of(*f.model);
  StagedScreen screen(f);
  ASSERT_NE(screen.root, nullptr) << screen.shown.error();
  EXPECT_FALSE(screen.switchShowsOn()) << "the password is not known yet";
  EXPECT_FALSE(screen.field->isVisible());

  keyring->hold(false);
  ASSERT_TRUE(spinUntil([&] { return screen.switchShowsOn(); })) << "the switch follows the read";
  fitWindow(screen.shown);
  EXPECT_TRUE(screen.field->isVisible());
  expectFieldIsTheDraftsPassword(f, screen, "kept-secret");
  screen.shown.close();
  TransferEnv::settle();
}

TEST(TransferScreenInput, DiscardOnTheErrorScreenGoesHome) {
  panelTestApp<QApplication>();
  TransferScreensEnv f;
  f.stageDraft("D1", {TransferEnv::local("a")});
  f.service->failNext(Op::generateId, TransferError(TransferError::Kind::quotaExceeded));
  f.open();
  TransferEnv::await(f.model->send());
  ASSERT_EQ(f.model->draft()->state, "failed");
  ShownTransferScreen shown(f, "TransferErrorView", sceneUrl);
  ASSERT_NE(shown.root(), nullptr) << shown.error();
  ASSERT_TRUE(spinUntil([&] { return shown.window().isExposed(); }));
  shown.panel().setScreen(app::panel::PanelScreen::transferStaged);
  // As the panel does, the screen goes once the model shows no draft.
  QObject::connect(f.model.get(), &app::TransferModel::draftChanged, &shown.window(), [&] {
    if (!f.model->draft() && shown.root()) shown.close();
  });
  fitWindow(shown);

  clickCentre(shown.window(), screenItem(*shown.root(), "discardButton"));
  fitWindow(shown);
  auto* card = screenItem(*shown.root(), "discardCard");
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(card->isVisible());
  // The panel's close button: 20 by 20, 6 in from the top trailing corner of the 336-wide panel.
  const QRectF closeButton(336 - 6 - 20, 6, 20, 20);
  EXPECT_FALSE(card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).intersects(closeButton))
      << "the card starts below the close button";

  clickCentre(shown.window(), screenItem(*shown.root(), "discardConfirmButton"));
  ASSERT_TRUE(spinUntil([&] { return !f.model->draft(); }));
  EXPECT_FALSE(f.stored("D1"));
  EXPECT_TRUE(spinUntil([&] { return shown.panel().screen() == app::panel::PanelScreen::home; }))
      << "home, not an empty New Transfer";
}

}  // namespace
}  // namespace orvane::test
