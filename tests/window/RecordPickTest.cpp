// Continuing a record offers the records not yet issued, revising one offers
// the issued ones; the record the operator picks is the one opened, and an
// empty choice is said, not offered.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "tests/records/StoreFixture.h"
#include "window/TFormMain.h"
#include "window/records/RecordActions.h"
#include "window/records/RecordSession.h"

namespace {

class RecordPick : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(session.OpenStore(dir.filePath("records.sqlite")),
              records::RecordStore::Access::ReadWrite);
    new RecordActions(session);  // owned by the session
  }

  int64_t Stored(const std::string& serial, bool issued) {
    const auto id = session.Store().CreateRecord(records::SampleHeader(serial));
    EXPECT_TRUE(id) << session.Store().LastError().toStdString();
    if (issued) {
      EXPECT_TRUE(
          session.Store().Issue(id.value_or(0), "20261217", "2026-12-17T10:00:00.000+08:00"));
    }
    return id.value_or(0);
  }

  // An unexpected dialog fails the test and is closed, so the test ends.
  static void Dismiss(QWidget* modal, const char* expected) {
    ADD_FAILURE() << "expected " << expected << ", got a " << modal->metaObject()->className();
    modal->close();
  }

  // Triggers the menu entry `text` and hands the modal dialog it opens to
  // `answer` once it shows.
  void Choose(const QString& text, const std::function<void(QWidget*)>& answer) {
    QAction* action = nullptr;
    for (QAction* a : form.findChildren<QAction*>())
      if (a->text() == text) action = a;
    ASSERT_NE(action, nullptr) << text.toStdString();
    bool answered = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || answered) return;
      answered = true;
      answer(modal);
    });
    look.start(10);
    action->trigger();  // the menu's actions run from the event loop
    QElapsedTimer waited;
    waited.start();
    while (!answered && waited.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    EXPECT_TRUE(answered) << "no dialog for " << text.toStdString();
  }

  // Picks the offered item that names `serial`; what was offered.
  QStringList Pick(const QString& text, const std::string& serial) {
    QStringList offered;
    Choose(text, [&](QWidget* modal) {
      auto* dialog = qobject_cast<QInputDialog*>(modal);
      if (dialog == nullptr) return Dismiss(modal, "a choice of records");
      offered = dialog->comboBoxItems();
      for (const QString& item : offered)
        if (item.contains(QString::fromStdString(serial))) dialog->setTextValue(item);
      dialog->accept();
    });
    return offered;
  }

  QTemporaryDir dir;
  TFormMain form{BuildKind::Serial};
  RecordSession session{form, {"RM4620-01", "RM4620", "1.0.0", {}}};
};

TEST_F(RecordPick, ContinuingOffersTheRecordsNotIssuedAndOpensThePickedOne) {
  const int64_t first = Stored("SN-OPEN-1", false);
  Stored("SN-ISSUED", true);
  Stored("SN-OPEN-2", false);
  const QStringList offered = Pick(QStringLiteral("继续试验记录…"), "SN-OPEN-1");
  ASSERT_EQ(offered.size(), 2) << offered.join('|').toStdString();
  EXPECT_TRUE(offered[0].contains("SN-OPEN-1"));
  EXPECT_TRUE(offered[1].contains("SN-OPEN-2"));
  ASSERT_TRUE(session.HasRecord());
  EXPECT_EQ(session.Current()->header.id, first);
}

TEST_F(RecordPick, RevisingOffersTheIssuedRecordsAndOpensARevisionOfThePickedOne) {
  Stored("SN-OPEN-1", false);
  const int64_t issued = Stored("SN-ISSUED", true);
  const QStringList offered = Pick(QStringLiteral("修订已签发的记录…"), "SN-ISSUED");
  ASSERT_EQ(offered.size(), 1) << offered.join('|').toStdString();
  EXPECT_TRUE(offered[0].contains("SN-ISSUED"));
  ASSERT_TRUE(session.HasRecord());
  EXPECT_EQ(session.Current()->header.revises, issued);
}

struct NothingCase {
  const char* action;
  bool issued;  // the only record stored
  const char* said;
};

class NothingToPick : public RecordPick, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(NothingToPick, IsSaidAndOpensNothing) {
  const NothingCase& c = GetParam();
  Stored("SN-ONLY", c.issued);
  QString said;
  Choose(QString::fromUtf8(c.action), [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return Dismiss(modal, "a message");
    said = box->text();
    box->accept();
  });
  EXPECT_EQ(said, QString::fromUtf8(c.said));
  EXPECT_FALSE(session.HasRecord());
}

INSTANTIATE_TEST_SUITE_P(
    Actions, NothingToPick,
    ::testing::Values(NothingCase{"继续试验记录…", true, "没有未签发的试验记录。"},
                      NothingCase{"修订已签发的记录…", false, "没有已签发的试验记录。"}),
    [](const auto& info) { return info.param.issued ? "Continue" : "Revise"; });

}  // namespace
