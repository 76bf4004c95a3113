// Open-report marks and filing locks between desks: who has a report open,
// who files it, and what a program that ended without tidying up leaves.
#include "datatest.h"

#include "data/reportlocks.h"

#include <QSysInfo>

namespace pm::test {
namespace {

class Desks : public DataFixture {
protected:
    // Another computer, and another program on this computer that is gone.
    const TDesk elsewhere{"pat", "FRONT-DESK", 4242};
    const TDesk gone{"sam", QSysInfo::machineHostName(), 0x7ffffff0};

    void TearDown() override { SetThisDeskForTests(std::nullopt); }
    template <typename Fn>
    auto As(const TDesk& desk, Fn&& fn)
    {
        SetThisDeskForTests(desk);
        struct Back { ~Back() { SetThisDeskForTests(std::nullopt); } } back;
        return fn();
    }
    int Count(const char* table)
    {
        TDataSet q(data->ADOConnection, "Count");
        q.SetSQL(QString("SELECT * FROM %1").arg(table));
        q.Open();
        return q.RecordCount();
    }
    void Age(const char* table, const char* column, double days)
    {
        data->ADOConnection.Execute(QString("UPDATE %1 SET %2 = %2 - %3").arg(table, column).arg(days, 0, 'g', 17));
    }
};

TEST_F(Desks, AReportOpenAtAnotherDeskIsToldWithWhoAndWhereUntilItCloses)
{
    TConnection& c = Open().ADOConnection;
    const int64_t mark = As(elsewhere, [&] { return MarkReportOpen(c, 7); });
    EXPECT_TRUE(ReportOpenElsewhere(c, 8).empty());   // another report
    const std::vector<TDeskHold> others = ReportOpenElsewhere(c, 7);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].desk.user, "pat");
    EXPECT_EQ(others[0].desk.computer, "FRONT-DESK");
    const QString text = OpenElsewhereText(others);
    for (const char* says : {"open at another desk", "pat on the computer FRONT-DESK", "Open read-only", "Open anyway"})
        EXPECT_TRUE(text.contains(says)) << says << "\n" << text.toStdString();
    // This desk's own mark is no other desk.
    const int64_t mine = MarkReportOpen(c, 7);
    EXPECT_EQ(ReportOpenElsewhere(c, 7).size(), 1u);
    EXPECT_TRUE(As(elsewhere, [&] { return ReportOpenElsewhere(c, 7); }).size() == 1);
    // Renewed while open, removed on close.
    Age("OpenReports", "SeenOn", 3 * kOpenMarkRenewal);
    As(elsewhere, [&] { RenewReportMark(c, mark); return 0; });
    EXPECT_EQ(ReportOpenElsewhere(c, 7).size(), 1u);
    As(elsewhere, [&] { UnmarkReportOpen(c, mark); return 0; });
    EXPECT_TRUE(ReportOpenElsewhere(c, 7).empty());
    UnmarkReportOpen(c, mine);
    EXPECT_EQ(Count("OpenReports"), 0);
}

TEST_F(Desks, MarksAndLocksLeftBehindAreRecognisedAndRemoved)
{
    TConnection& c = Open().ADOConnection;
    // A program on this computer whose process is gone, at once; another
    // computer's mark, once it was not renewed for its lifetime.
    As(gone, [&] { return MarkReportOpen(c, 7); });
    As(elsewhere, [&] { return MarkReportOpen(c, 7); });
    EXPECT_EQ(ReportOpenElsewhere(c, 7).size(), 1u);
    EXPECT_EQ(Count("OpenReports"), 1);
    Age("OpenReports", "SeenOn", kOpenMarkLifetime * 1.5);
    EXPECT_TRUE(ReportOpenElsewhere(c, 7).empty());
    EXPECT_EQ(Count("OpenReports"), 0);

    struct Case { const TDesk* holder; double age; bool blocks; };
    const TDesk here = ThisDesk(c);
    // On a server the desk names the role the bookkeeper logs in as too.
    EXPECT_EQ(here.user.contains("(database user "), OnServer()) << here.user.toStdString();
    const Case cases[] = {
        {&elsewhere, 0, true},
        {&elsewhere, kFilingLockLifetime * 0.5, true},
        {&elsewhere, kFilingLockLifetime * 1.5, false},
        {&gone, 0, false},
        {&here, 0, false},   // this program's own lock: a filing of it that ends now
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.holder->user.toStdString() + " " + std::to_string(k.age));
        const TFilingLockResult held = As(*k.holder, [&] { return TakeFilingLock(c, 9); });
        ASSERT_NE(held.lockId, 0);
        Age("FilingLocks", "TakenOn", k.age);
        const TFilingLockResult mine = TakeFilingLock(c, 9);
        EXPECT_EQ(mine.lockId == 0, k.blocks);
        EXPECT_EQ(mine.heldBy.has_value(), k.blocks);
        ReleaseFilingLock(c, mine.lockId);
        ReleaseFilingLock(c, held.lockId);
        EXPECT_EQ(Count("FilingLocks"), 0);
    }
}

TEST_F(Desks, ASecondDeskCannotTakeTheFilingLockOfAReportAndIsToldPlainly)
{
    TData& first = Open();
    TData second([this] { return path; });
    const TFilingLockResult a = As(elsewhere, [&] { return TakeFilingLock(first.ADOConnection, 9); });
    ASSERT_NE(a.lockId, 0);
    EXPECT_NE(TakeFilingLock(second.ADOConnection, 10).lockId, 0);   // another report files freely
    const TFilingLockResult b = TakeFilingLock(second.ADOConnection, 9);
    EXPECT_EQ(b.lockId, 0);
    ASSERT_TRUE(b.heldBy);
    const QString text = FilingLockedText(*b.heldBy);
    EXPECT_TRUE(text.startsWith("The report was not sent: it is being filed from another desk right now, by pat on "
                                "the computer FRONT-DESK"))
        << text.toStdString();
    // Released at the end of that filing, the lock is free.
    ReleaseFilingLock(first.ADOConnection, a.lockId);
    EXPECT_NE(TakeFilingLock(second.ADOConnection, 9).lockId, 0);
}

} // namespace
} // namespace pm::test
