// Backups in the shell: the copy at start and before deleting an
// organization, "Back Up Now..." and "Restore From Backup...", a copy that
// cannot be made, and a damaged database met at start.
#include "app/backupforms.h"
#include "apptest.h"

#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

namespace pm::test {
namespace {

using AppBackups = AppFixture;

// Every direct connection and backup listing in these tests uses the same database file that the
// fixture's SetUp created, so this helper keeps the path in one place.
QString Db(const QTemporaryDir& dir)
{
    return dir.filePath("Pellmark.db");
}

// Each call opens its own connection, so it works before or after the shell starts. Each row gets
// its own Period: with count 3, the values are 45000, 45090 and 45180.
void AddReports(const QString& db, const QString& orgId, int count)
{
    TConnection c;
    c.Open(db);
    for (int i = 0; i < count; ++i)
        c.ExecRaw(QString("INSERT INTO QuarterlyReports (OrgID, Period) VALUES ('%1', %2)").arg(orgId).arg(45000 + 90 * i));
}

TEST_F(AppBackups, DeletingAnOrganizationSaysItsReportsStayAndNamesTheCopyMadeJustBefore)
{
    AddOrganization("1001", "Alpha Bingo Club");
    AddOrganization("1002", "Beta Hall");
    Start();
    // The reports are written after the shell has opened the database. The message is still
    // expected to count all three, so the count has to be read from the file when the deletion
    // happens, not from anything loaded at start.
    AddReports(Db(dir), "1001", 3);
    ASSERT_TRUE(Data().OrgQuery.Locate("FileNumber", TValue(QString("1001"))));
    // Boxes from start-up are dropped, so index 0 is the deletion's own question and index 1 is
    // its result.
    boxes.clear();
    Main().DeleteOrganization1Click();
    // The fixture answers the Yes/No question with Yes, so the deletion goes ahead.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "OK to delete?");
    const QString told = boxes[1].text;
    EXPECT_TRUE(told.startsWith("The organization \"Alpha Bingo Club\" (file number 1001) was deleted. Its 3 quarterly "
                                "reports stay in the database, out of sight until the file number 1001 is added again."))
        << told.toStdString();
    // The first listed copy is taken to be the one named in the message. Its organization count of
    // 2 shows it was made while both rows still existed.
    const QList<TBackupCopy> copies = ListBackups(Db(dir));
    ASSERT_FALSE(copies.isEmpty());
    EXPECT_TRUE(told.contains(copies[0].Path)) << told.toStdString();
    EXPECT_EQ(copies[0].Organizations, 2);   // taken before the deletion
    EXPECT_EQ(Data().OrgQuery.RecordCount(), 1);
}

TEST_F(AppBackups, RestoreFromBackupBringsBackTheRecordsWithoutARestart)
{
    AddOrganization("1001", "Alpha Bingo Club");
    AddOrganization("1002", "Beta Hall");
    AddReports(Db(dir), "1002", 2);
    Start();
    // The first start of the day took a copy (here before the upgrade).
    EXPECT_EQ(ListBackups(Db(dir)).size(), 1);
    EXPECT_EQ(Main().BackUpNowItem->text(), "Back Up Now...");
    EXPECT_EQ(Main().RestoreFromBackupItem->text(), "Restore From Backup...");
    Main().FileMenu->popup(Main().mapToGlobal(QPoint(0, 0)));
    SavePicture(Main().FileMenu, "file-menu-backups");
    Main().FileMenu->hide();
    // This copy is made on top of the one from start-up and holds both organizations and the two
    // reports of 1002. The first listed entry after it is the copy chosen for the restore.
    Main().BackUpNowItem->trigger();
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(boxes.back().text.startsWith("The database was backed up to")) << boxes.back().text.toStdString();
    const QString wanted = ListBackups(Db(dir)).value(0).Path;
    // Deleting 1002 leaves one organization, so the later count of 2 can only come from the
    // restored file.
    ASSERT_TRUE(Data().OrgQuery.Locate("FileNumber", TValue(QString("1002"))));
    Main().DeleteOrganization1Click();
    ASSERT_EQ(Data().OrgQuery.RecordCount(), 1);

    boxes.clear();
    // The answer returns true only when the Restore button is enabled, so the restore is confirmed
    // only if a row was selected. The tooltip holds the path in native separators, so `wanted` is
    // converted before the comparison.
    dialogAnswers.push_back([&wanted](QDialog& d) {
        auto* form = dynamic_cast<TBackupsForm*>(&d);
        if (!form)
            return false;
        for (int row = 0; row < form->List->rowCount(); ++row)
            if (form->List->item(row, 0)->toolTip() == QDir::toNativeSeparators(wanted))
                form->Select(row);
        form->show();
        SavePicture(form, "restore-from-backup");
        form->hide();
        return form->RestoreBtn->isEnabled();
    });
    // The fixture answers the first box, the restore question, with Yes. The second box reports
    // the result.
    RestoreFromBackup(*shell);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].text.startsWith("Restore the database from the backup of")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("2 organizations, 2 reports")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[1].text.startsWith("The database was restored from the backup of")) << boxes[1].text.toStdString();
    // The data module reads the restored file; the windows show it.
    EXPECT_EQ(Data().OrgQuery.RecordCount(), 2);
    ASSERT_TRUE(Data().OrgQuery.Locate("FileNumber", TValue(QString("1002"))));
    EXPECT_EQ(Main().FullName->text(), "Beta Hall");
    // QRQuery shows the reports of the located organization, 1002, which had two.
    EXPECT_EQ(Data().QRQuery.RecordCount(), 2);
    SavePicture(&Main(), "main-after-restore");
}

TEST_F(AppBackups, ACopyThatCannotBeMadeIsToldOnceAndTheWorkGoesOn)
{
    AddOrganization("1001", "Alpha Bingo Club");
    {
        // Where the folder should go, a file: no copy can be made.
        QFile blocker(dir.filePath("Backups"));
        // Opening for writing creates an empty file with the folder's name. The scope closes it
        // before the shell starts.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Start();
    // The status line can change after Start returns, so the test polls for up to 2000 ms.
    WaitFor([this] { return Main().StatusText().contains("No backup"); }, 2000);
    EXPECT_TRUE(Main().StatusText().startsWith(" No backup was made (before the database upgrade): The database could "
                                                "not be backed up: the folder"))
        << Main().StatusText().toStdString();
    // Blanking the status means that any "No backup" seen at the last check could only have come
    // from the deletion.
    Main().SetStatusText(" ");
    boxes.clear();
    // The deletion still goes ahead without a copy: the record count drops to 0, and the failure
    // appears in the result box instead of the status line.
    Main().DeleteOrganization1Click();
    EXPECT_EQ(Data().OrgQuery.RecordCount(), 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.contains("No backup could be made before the deletion: The database could not be backed up"))
        << boxes[1].text.toStdString();
    // Queued events are run first, so a late status update would show up in the check below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(Main().StatusText().contains("No backup"));   // told once already
}

TEST_F(AppBackups, ADamagedDatabaseAtStartOffersItsThreeWaysOut)
{
    AddOrganization("1001", "Alpha Bingo Club");
    Start();
    // A good copy is made while the file is sound. This is the copy the Restore button uses later,
    // and its presence is why the button is enabled.
    BackUpNow(*shell);
    // The shell is destroyed so that nothing holds the database while the file is overwritten.
    shell.reset();
    const QByteArray damaged("This is a letter, not a database.\n");
    // The file is truncated and overwritten with text. A failed ASSERT inside this void lambda
    // returns only from the lambda.
    auto damage = [this, &damaged] {
        QFile f(Db(dir));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
    };

    // Quit: the file stays as it is.
    damage();
    QString message;
    dialogAnswers.push_back([&message](QDialog& d) {
        auto* form = dynamic_cast<TDamagedDatabaseForm*>(&d);
        if (!form)
            return false;
        message = form->Message->text();
        EXPECT_TRUE(form->RestoreBtn->isEnabled());
        form->QuitBtn->click();
        return false;
    });
    shell = std::make_unique<TShell>();
    // Create is called directly, because Start throws when Create fails, and Quit makes it fail.
    EXPECT_FALSE(shell->Create());
    shell.reset();
    EXPECT_TRUE(message.contains(Db(dir))) << message.toStdString();
    EXPECT_TRUE(message.contains("is not a database")) << message.toStdString();
    QFile f(Db(dir));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Quit leaves the damaged bytes untouched.
    EXPECT_EQ(f.readAll(), damaged);
    f.close();

    // Restore: the newest good copy takes its place, the damaged file is kept beside.
    boxes.clear();
    dialogAnswers.push_back([](QDialog& d) {
        auto* form = dynamic_cast<TDamagedDatabaseForm*>(&d);
        if (!form)
            return false;
        form->show();
        SavePicture(form, "damaged-database");
        form->hide();
        form->RestoreBtn->click();
        return true;
    });
    // Start succeeds this time because Create goes on once the good copy is in place.
    Start();
    EXPECT_EQ(Data().OrgQuery.RecordCount(), 1);
    EXPECT_EQ(Main().FullName->text(), "Alpha Bingo Club");
    // The damaged file is kept under the name pattern Pellmark.db.damaged-*, and exactly one such
    // file is expected.
    const QStringList kept = QDir(dir.path()).entryList({"Pellmark.db.damaged-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile aside(dir.filePath(kept[0]));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(boxes[0].text.contains("The damaged file is kept as")) << boxes[0].text.toStdString();
}

} // namespace
} // namespace pm::test
