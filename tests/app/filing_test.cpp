// eFile from the report window: the report check runs first. Errors are
// shown with "File anyway?" (No preselected), warnings go into the
// confirmation, a clean report goes straight to it.
#include "apptest.h"

#include "report/qrform.h"
#include "session/serversession.h"
#include "session/sessionform.h"

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace pm::test {
namespace {

// Days of the quarter ending 03/31/2026 (46112): Friday 01/02 and 01/09,
// Tuesday 01/06; Friday 04/03 is in the next quarter.
constexpr int kFriday = 46024, kNextFriday = 46031, kTuesday = 46028, kAfterQuarter = 46115;

class FilingCheck : public AppFixture {
protected:
    // A report of an organization playing on Sundays and Fridays, with a
    // session played and sold on each given day.
    void AddReport(std::initializer_list<int> days)
    {
        AddOrganization("0012345", "Velland Bingo Club");
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        c.ExecRaw("INSERT INTO QuarterlyReports (QRID, OrgID, Period, eFiled, Signed, Title) "
                  "VALUES (7, '0012345', 46112, 0, 'Ann Smith', 'Treasurer')");
        for (int day : days)
            c.ExecRaw(QString("INSERT INTO QRCashDetail (QRID, SessionDate, PlayerCount, GrossSales) "
                              "VALUES (7, %1, 500000, 10000000)").arg(day));
    }

    // eFile as the report window's button does it; the confirmation, when it
    // comes, is cancelled after its text is read.
    QString EFile()
    {
        Start();
        QString confirmation = "<not shown>";
        dialogAnswers.push_back([&](QDialog& d) {
            confirmation = static_cast<TConfirmDlg&>(d).Memo->toPlainText();
            SavePicture(&d, "efile-confirmation");
            return false;
        });
        shell->QRForm->eFileBtnClick();
        dialogAnswers.clear();
        return confirmation;
    }
};

TEST_F(FilingCheck, ACleanReportGoesStraightToTheConfirmation)
{
    AddReport({kFriday, kNextFriday});
    EXPECT_EQ(EFile(), FileReportText());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FilingCheck, WarningsAreToldInTheConfirmation)
{
    AddReport({kFriday, kTuesday});
    const QString confirmation = EFile();
    EXPECT_TRUE(boxes.empty());
    const QString expected = FileReportText() + "\r\n\r\nPlease note:\r\nWarning: Schedule A, row 2: The session of "
                                                "01/06/2026 is on a day the organization does not play (Tuesdays).";
    EXPECT_EQ(confirmation.toStdString(), QString(expected).replace("\r\n", "\n").toStdString());
    EXPECT_EQ(shell->QRForm->FindingsList->topLevelItemCount(), 1);
}

TEST_F(FilingCheck, ErrorsAskFileAnywayWithNoPreselected)
{
    for (int answer : {int(mbNo), int(mbYes)}) {
        SCOPED_TRACE(answer);
        boxes.clear();
        shell.reset();
        ASSERT_TRUE(QFile::remove(dir.filePath("Pellmark.db")));
        QString error;
        ASSERT_TRUE(CreateDatabaseFile(dir.filePath("Pellmark.db"), SchemaText(), error));
        AddReport({kFriday, kTuesday, kAfterQuarter});
        SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
            boxes.push_back(call);
            return answer;
        });
        const QString confirmation = EFile();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].buttons, mbYesNo);
        EXPECT_EQ(boxes[0].defaultButton, int(mbNo));
        EXPECT_EQ(boxes[0].text, "The check found errors in this report:\n\n"
                                 "Error: Schedule A, row 3: The session of 04/03/2026 is outside the quarter "
                                 "(01/01/2026 to 03/31/2026).\n\nFile anyway?");
        if (answer == mbNo)
            EXPECT_EQ(confirmation, "<not shown>");
        else
            EXPECT_TRUE(confirmation.endsWith("(Tuesdays).")) << confirmation.toStdString();
        EXPECT_EQ(shell->QRForm->FindingsList->topLevelItemCount(), 2);
    }
}

TEST_F(FilingCheck, TheQuestionIsARealBoxWithNoAsItsDefault)
{
    AddReport({kAfterQuarter});
    SetMessageBoxAnswerer({});
    bool looked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        SavePicture(box, "efile-file-anyway");
        looked = true;
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(EFile(), "<not shown>");
    EXPECT_TRUE(looked);
}

} // namespace
} // namespace pm::test
