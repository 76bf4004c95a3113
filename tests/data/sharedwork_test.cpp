// Two desks on one database: each has its own data module (its own
// connection) and both edit the same report and the same session row.
// Whoever posts second is told, and nothing the first stored is lost.
#include "datatest.h"

#include <QFileInfo>
#include <QProcess>

namespace pm::test {
namespace {

class TwoDesks : public DataFixture {
protected:
    std::unique_ptr<TData> second;
    int64_t qrid = 0;

    void SetUp() override
    {
        DataFixture::SetUp();
        TData& first = Open();
        qrid = OpenNewReport(first, "1001", 42643);
        first.CashQuery.Append();
        first.CashQuery.FieldByName("SessionDate").SetAsDateTime(42600);
        first.CashQuery.FieldByName("PaperSales").SetAsString("100.00");
        first.CashQuery.Post();
        second = std::make_unique<TData>([this] { return path; });
        second->QRQuery.ParamByName("OrgIDParam").SetAsString("1001");
        second->QRQuery.Open();
        for (TDataSet* q : {&second->CashQuery, &second->InvQuery, &second->PrizeQuery}) {
            q->ParamByName("QReport").SetAsString(QString::number(qrid));
            q->Open();
        }
    }
};

TEST_F(TwoDesks, TheSecondPostOfTheSameReportAndSessionRowIsRefusedAndNothingIsLost)
{
    struct Case { TDataSet TData::*query; const char* column; const char* firstValue; const char* secondValue; };
    const Case cases[] = {
        {&TData::QRQuery, "Signed", "Pat First", "Sam Second"},
        {&TData::QRQuery, "GrossSales", "1250.25", "999.99"},
        {&TData::CashQuery, "PaperSales", "250.50", "300.00"},
        {&TData::CashQuery, "Withholding", "12.34", "56.78"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        TDataSet& mine = (*data).*c.query;
        TDataSet& theirs = (*second).*c.query;
        mine.Requery();
        theirs.Requery();
        ASSERT_EQ(mine.RecordCount(), 1);
        ASSERT_EQ(theirs.RecordCount(), 1);
        // Both desks have the row open and type at once.
        mine.Edit();
        theirs.Edit();
        mine.FieldByName(c.column).SetAsString(c.firstValue);
        theirs.FieldByName(c.column).SetAsString(c.secondValue);
        mine.Post();
        try {
            theirs.Post();
            ADD_FAILURE() << "the first desk's change was overwritten";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), ERowChanged::Text);
        }
        // The second desk now sees what the first stored, and so does the file.
        EXPECT_EQ(theirs.State(), TDataSetState::Browse);
        EXPECT_EQ(theirs.FieldByName(c.column).Value(), mine.FieldByName(c.column).Value());
        TDataSet stored(data->ADOConnection, "Stored");
        stored.SetSQL(QString("SELECT %1 FROM %2").arg(c.column, theirs.TableName()));
        stored.Open();
        EXPECT_EQ(stored.Fields().front()->AsString(), mine.FieldByName(c.column).AsString());
        // Its totals count the row as stored, not the figure typed and refused.
        if (c.query == &TData::CashQuery) {
            EXPECT_DOUBLE_EQ(double(second->TotPaperSales), second->CashQuery.FieldByName("PaperSales").AsFloat());
        }
        // Its next change, made on what is stored, is saved.
        theirs.Edit();
        theirs.FieldByName(c.column).SetAsString(c.secondValue);
        EXPECT_NO_THROW(theirs.Post());
    }
}

TEST_F(TwoDesks, ASessionRowTheOtherDeskDeletedCannotBeSavedOrDeletedAgain)
{
    data->CashQuery.Delete();
    second->CashQuery.Edit();
    second->CashQuery.FieldByName("PaperSales").SetAsString("5.00");
    EXPECT_THROW(second->CashQuery.Post(), ERowChanged);
    EXPECT_TRUE(second->CashQuery.IsEmpty());
    EXPECT_DOUBLE_EQ(double(second->TotPaperSales), 0.0);   // the refused 5.00 is not counted
    // Nor does a stale copy bring it back.
    data->CashQuery.Append();
    data->CashQuery.FieldByName("SessionDate").SetAsDateTime(42610);
    data->CashQuery.Post();
    second->CashQuery.Requery();
    data->CashQuery.Edit();
    data->CashQuery.FieldByName("PaperSales").SetAsString("7.00");
    data->CashQuery.Post();
    EXPECT_THROW(second->CashQuery.Delete(), ERowChanged);
    EXPECT_EQ(second->CashQuery.RecordCount(), 1);
    EXPECT_EQ(second->CashQuery.FieldByName("PaperSales").AsCurrency(), Currency::FromUnits(70000));
}

// The other program of the test below: another process on the same
// database changes the session row and ends. Run only by that test.
TEST(OtherDesk, DISABLED_OtherProgram)
{
    const QString where = qEnvironmentVariable("PM_OTHER_DESK_DATABASE");
    const QString qrid = qEnvironmentVariable("PM_OTHER_DESK_QRID");
    ASSERT_FALSE(where.isEmpty());
    TData other([&where] { return where; });
    other.CashQuery.ParamByName("QReport").SetAsString(qrid);
    other.CashQuery.Open();
    ASSERT_EQ(other.CashQuery.RecordCount(), 1);
    other.CashQuery.Edit();
    other.CashQuery.FieldByName("PaperSales").SetAsString("411.11");
    other.CashQuery.Post();
}

TEST_F(TwoDesks, AnotherProgramsChangeMadeWhileThisOneTypesIsKept)
{
    // This desk has the row open and is typing when the other program saves.
    data->CashQuery.Edit();
    data->CashQuery.FieldByName("PaperSales").SetAsString("222.22");
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PM_OTHER_DESK_DATABASE", path);
    env.insert("PM_OTHER_DESK_QRID", QString::number(qrid));
    other.setProcessEnvironment(env);
    other.start(QFileInfo("/proc/self/exe").canonicalFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=OtherDesk.DISABLED_OtherProgram"});
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardOutput().toStdString();
    try {
        data->CashQuery.Post();
        ADD_FAILURE() << "the other program's change was overwritten";
    } catch (const ERowChanged& e) {
        EXPECT_EQ(e.Message(), ERowChanged::Text);
    }
    EXPECT_EQ(data->CashQuery.FieldByName("PaperSales").AsString(), "411.11");
    TDataSet stored(data->ADOConnection, "Stored");
    stored.SetSQL("SELECT PaperSales FROM QRCashDetail");
    stored.Open();
    EXPECT_EQ(stored.Fields().front()->AsCurrency(), Currency::FromUnits(4111100));
}

} // namespace
} // namespace pm::test
