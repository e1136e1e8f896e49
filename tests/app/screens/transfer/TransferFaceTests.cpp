/*
 * Checks TransferFace as QML sees it: its item list, its properties, and how both follow the
 * transfer model. TransferScreensFixture stages a draft, opens the face, and gives access to the
 * model and to a service whose operations can be held. The lists are expected to change through
 * row-level signals rather than resets.
 */
#include "app/screens/transfer/TransferFace.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/app/screens/transfer/TransferScreensFixture.h"

namespace orvane::test {
namespace {

using Face = TransferScreensFixture;
using app::transfer_screens::TransferItemsList;

// Reads one role of one row as text.
QString role(TransferItemsList& list, int row, TransferItemsList::Role r) {
  return list.data(list.index(row), r).toString();
}

// The chip is the file extension, or the first three letters when there is none. 1,500,000 bytes
// read as "1.5 MB", and an unknown size reads as "Zero KB". A server item starts as uploaded and a
// local one as waiting.
TEST_F(Face, ItemRowsCarryTheirTextsAndChangeInPlaceDuringARun) {
  stageDraft("D1", {local("report.pdf", 1'500'000), server("s", DraftItemKind::orvaneFile, "srvF"),
                    local("README", std::nullopt)});
  open();
  auto& list = *face->items();
  ASSERT_EQ(list.rowCount(), 3);
  EXPECT_EQ(role(list, 0, TransferItemsList::chipRole), "pdf");
  EXPECT_EQ(role(list, 0, TransferItemsList::sizeTextRole), "1.5 MB");
  EXPECT_EQ(role(list, 2, TransferItemsList::chipRole), "REA");
  EXPECT_EQ(role(list, 2, TransferItemsList::sizeTextRole), "Zero KB");
  EXPECT_EQ(role(list, 0, TransferItemsList::markRole), "waiting");
  EXPECT_EQ(role(list, 1, TransferItemsList::markRole), "uploaded");

  QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
  // Holding uploads keeps row 0 at "current" long enough to observe it. After release the run ends
  // with every local row uploaded, and only dataChanged is emitted.
  service->hold(Op::uploadLocalFile);
  auto run = model->send();
  ASSERT_TRUE(spinUntil([&] { return role(list, 0, TransferItemsList::markRole) == "current"; }));
  service->release(Op::uploadLocalFile);
  await(run);
  EXPECT_EQ(role(list, 0, TransferItemsList::markRole), "uploaded");
  EXPECT_EQ(role(list, 2, TransferItemsList::markRole), "uploaded");
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(removed.count(), 0);
  EXPECT_GT(changed.count(), 0);
}

TEST_F(Face, RemovingAnItemRemovesOneRow) {
  stageDraft("D1", {local("a"), local("b"), local("c")});
  open();
  auto& list = *face->items();
  QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
  QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
  face->removeItem("b");
  // Waits for the draft write before counting signals.
  awaitDraftWrites();
  ASSERT_EQ(removed.count(), 1);
  // Argument 1 of rowsRemoved is the first removed row, here the middle one.
  EXPECT_EQ(removed[0][1].toInt(), 1);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(list.rowCount(), 2);
  EXPECT_EQ(role(list, 1, TransferItemsList::idRole), "c");
  EXPECT_EQ(face->itemCount(), 2);
}

// Face properties read through to the model. updateOptions shows up in password and expireDays and
// raises draftChanged at least once.
TEST_F(Face, PropertiesFollowTheModel) {
  saveTargets({{"q1", "acme", "Acme"}, {"q2", "bolt", "Bolt"}});
  stageDraft("D1", {local("a", 2000)});
  open();
  QSignalSpy draft(face, &app::transfer_screens::TransferFace::draftChanged);
  EXPECT_TRUE(face->hasDraft());
  EXPECT_EQ(face->draftState(), "staged");
  EXPECT_EQ(face->totalBytes(), 2000);
  EXPECT_EQ(face->targetName(), "Acme");
  EXPECT_EQ(face->targets()->rowCount(), 2);
  EXPECT_TRUE(face->planKnown());
  model->updateOptions("pw", 30);
  EXPECT_EQ(face->password(), "pw");
  EXPECT_EQ(face->expireDays(), 30);
  EXPECT_GE(draft.count(), 1);
  // Lets the options write started above finish before the test ends.
  await(model->pendingOptionsWrite());
}

}  // namespace
}  // namespace orvane::test
