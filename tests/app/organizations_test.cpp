// Organizations: the new organization window, the picker, the password.
#include "grids/kvdbgrid.h"
#include "app/orgforms.h"
#include "session/serversession.h"
#include "session/storedpassword.h"
#include "session/sessionform.h"
#include "apptest.h"
#include "components/win1252.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QPushButton>

namespace pm::test {
namespace {

using AppOrganizations = AppFixture;

// CleanFileNumber removes only blanks and hyphens and keeps every other character, letters and
// slashes included. For example, "12-34 56 - 7" loses its three hyphens and three blanks and
// becomes "1234567", and input made of nothing but those characters becomes empty.
TEST(AppOrganizationRules, FileNumberLosesBlanksAndHyphens)
{
    EXPECT_EQ(CleanFileNumber("12-34 56 - 7"), "1234567");
    EXPECT_EQ(CleanFileNumber(" - "), "");
    EXPECT_EQ(CleanFileNumber("A1/2"), "A1/2");
}

// ScrambleText keeps the length of its input and undoes itself, so applying it twice gives the
// original text back. The check runs on two plain samples and on a string holding every character
// that FromWin1252 can produce.
TEST(AppOrganizationRules, ScrambleTextTwiceGivesTheTextBack)
{
    EXPECT_EQ(ScrambleText(""), "");
    // Each byte value from 0 to 255 appears once, so the round trip covers every Windows-1252
    // character, control characters included.
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every.append(char(b));
    const QString all = FromWin1252(every);
    for (const QString& text : {QString("secret"), QString("P@ss w0rd!"), all}) {
        const QString scrambled = ScrambleText(text);
        EXPECT_EQ(scrambled.size(), text.size());
        // Each sample must actually change, so ScrambleText returning its input unchanged would
        // fail here even though the round trip would still pass.
        EXPECT_NE(scrambled, text);
        EXPECT_EQ(ScrambleText(scrambled), text);
    }
    // Plain letters and digits never scramble to a NUL.
    EXPECT_FALSE(ScrambleText("azAZ09 !~").contains(QChar(0)));
}

// OkBtn is enabled only while both eFileNum and ePassword hold text, and clearing either box
// disables it again. The file number is cleaned on leaving its box, not while it is typed.
TEST_F(AppOrganizations, DownloadInfoWaitsForBothBoxes)
{
    Start();
    TNewOrgForm& form = *shell->NewOrgForm;
    form.show();
    EXPECT_FALSE(form.OkBtn->isEnabled());
    form.eFileNum->setText("1001");
    EXPECT_FALSE(form.OkBtn->isEnabled());
    form.ePassword->setText("pw");
    EXPECT_TRUE(form.OkBtn->isEnabled());
    form.ePassword->clear();
    EXPECT_FALSE(form.OkBtn->isEnabled());
    form.ePassword->setText("pw");
    form.eFileNum->setText("12-34 5");
    SavePicture(&form, "new-organization");
    // The hyphen is still there after setText; calling the exit handler is what turns "12-34 5"
    // into "12345" in the box.
    form.eFileNumExit();
    EXPECT_EQ(form.eFileNum->text(), "12345");
    form.hide();
    // Showing it again empties both boxes.
    form.show();
    EXPECT_TRUE(form.eFileNum->text().isEmpty());
    EXPECT_TRUE(form.ePassword->text().isEmpty());
    form.hide();
}

TEST_F(AppOrganizations, DuplicateFileNumberIsRefusedAndTheListStays)
{
    AddOrganization("1001", "Alpha Bingo Club");
    AddOrganization("1002", "Beta Hall");
    Start();
    // Moving to the second record lets the test show that a refused add leaves the current
    // organization where it was, rather than moving back to the first record.
    Data().OrgQuery.Next();
    ASSERT_EQ(Main().FullName->text(), "Beta Hall");
    TNewOrgForm& form = *shell->NewOrgForm;
    form.show();
    // After cleaning, "10-01" becomes "1001", which matches the first organization. The duplicate
    // is found on the cleaned number, the form closes with an Error box, and no server session is
    // started.
    form.eFileNum->setText("10-01");
    form.ePassword->setText("pw");
    form.OkBtnClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "That file number already exists.");
    EXPECT_EQ(boxes[0].kind, TMsgKind::Error);
    EXPECT_EQ(Data().OrgQuery.RecordCount(), 2);
    EXPECT_EQ(Data().OrgQuery.State(), TDataSetState::Browse);
    EXPECT_EQ(Main().FullName->text(), "Beta Hall");
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(shell->ServerSession->SessionActive());
}

// Return in the file number box cleans the number and moves focus to the password. Return in the
// password box then presses OkBtn.
TEST_F(AppOrganizations, EnterInTheFileNumberMovesToThePassword)
{
    Start();
    TNewOrgForm& form = *shell->NewOrgForm;
    form.show();
    QApplication::setActiveWindow(&form);
    form.eFileNum->setFocus();
    QTest::keyClicks(form.eFileNum, "12-345");
    QTest::keyClick(form.eFileNum, Qt::Key_Return);
    EXPECT_EQ(form.eFileNum->text(), "12345");
    ASSERT_EQ(form.focusWidget(), form.ePassword);
    // What is typed next is the password, and Enter there is "Download Info".
    QTest::keyClicks(form.focusWidget(), "pw");
    EXPECT_EQ(form.eFileNum->text(), "12345");
    EXPECT_EQ(form.ePassword->text(), "pw");
    bool clicked = false;
    auto connection = QObject::connect(form.OkBtn, &QPushButton::clicked, [&] { clicked = true; });
    // Dropping the form's own receivers of clicked(bool) keeps the Return from starting a session,
    // while the lambda connected just above still records the click.
    QObject::disconnect(form.OkBtn, SIGNAL(clicked(bool)), &form, nullptr);   // no session
    QTest::keyClick(form.ePassword, Qt::Key_Return);
    EXPECT_TRUE(clicked);
    QObject::disconnect(connection);
    form.hide();
}

// The cleaned number "12345678901" has 11 characters, one more than the 10 the warning names. The
// form stays open with both boxes kept, so the user can correct the number, and nothing is added
// or started.
TEST_F(AppOrganizations, FileNumberLongerThanTheColumnIsRefusedAndKept)
{
    AddOrganization("1001", "Alpha Bingo Club");
    Start();
    TNewOrgForm& form = *shell->NewOrgForm;
    form.show();
    form.eFileNum->setText("1234-5678-901");
    form.ePassword->setText("pw");
    form.OkBtnClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TMsgKind::Warning);
    EXPECT_EQ(boxes[0].text, "The file number \"12345678901\" is too long: a file number has at most 10 characters.");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.eFileNum->text(), "12345678901");
    EXPECT_EQ(form.ePassword->text(), "pw");
    EXPECT_EQ(Data().OrgQuery.RecordCount(), 1);
    EXPECT_EQ(Data().OrgQuery.State(), TDataSetState::Browse);
    EXPECT_FALSE(shell->ServerSession->SessionActive());
    form.hide();
}

// With five clubs, selecting rows 1 to 4 in the picker moves OrgQuery once per row, so the wrapped
// AfterScroll counts 4 changes. The picker ends on "Club 5", and the Vouchers table in the
// database file is left empty.
TEST_F(AppOrganizations, PickerMovesTheCurrentOrganizationAndClearsVouchers)
{
    for (int i = 1; i <= 5; ++i)
        AddOrganization(QString("10%1").arg(i), QString("Club %1").arg(i));
    Start();
    int changes = 0;
    // The existing AfterScroll handler is moved into the wrapper and still called from it, so the
    // application's own reaction to each scroll still runs while the test counts the scrolls.
    auto inner = std::move(Data().OrgQuery.AfterScroll);
    Data().OrgQuery.AfterScroll = [&](TDataSet& ds) { ++changes; inner(ds); };
    AddVoucher("N", 7);
    dialogAnswers.push_back([&](QDialog& d) {
        auto* grid = d.findChild<TkvDBGrid*>("DBGrid1");
        EXPECT_EQ(grid->DataLink()->rowCount(), 5);
        SavePicture(&d, "select-organization");
        for (int row = 1; row < 5; ++row)
            grid->selectRow(row);
        return true;
    });
    Main().ChangeOrganization1Click();
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(Main().FullName->text(), "Club 5");
    // A separate connection opened on the database file counts the rows in the file itself,
    // independent of the application's queries.
    TConnection c;
    c.Open(dir.filePath("Pellmark.db"));
    TDataSet count(c, "count");
    count.SetSQL("SELECT COUNT(*) AS n FROM Vouchers");
    count.Open();
    EXPECT_EQ(count.FieldByName("n").AsInteger(), 0);
}

// While the picker is open, OrgQuery already follows the grid: row 2 is "Club 3". Rejecting the
// dialog puts back the record that was current before, and accepting it keeps the record the user
// moved to.
TEST_F(AppOrganizations, EscapeInThePickerKeepsTheOrganizationOfBefore)
{
    for (int i = 1; i <= 3; ++i)
        AddOrganization(QString("10%1").arg(i), QString("Club %1").arg(i));
    Start();
    ASSERT_EQ(Main().FullName->text(), "Club 1");
    // Moved through the list, then Escape (the dialog rejected).
    dialogAnswers.push_back([&](QDialog& d) {
        auto* grid = d.findChild<TkvDBGrid*>("DBGrid1");
        grid->selectRow(2);
        EXPECT_EQ(Data().OrgQuery.FieldByName("FullName").AsString(), "Club 3");
        return false;
    });
    Main().ChangeOrganization1Click();
    EXPECT_EQ(Main().FullName->text(), "Club 1");
    EXPECT_EQ(Data().OrgQuery.FieldByName("FileNumber").AsString(), "101");
    // Chosen (Enter or a double click): the organization moved to stays.
    dialogAnswers.push_back([&](QDialog& d) {
        d.findChild<TkvDBGrid*>("DBGrid1")->selectRow(1);
        return true;
    });
    Main().ChangeOrganization1Click();
    EXPECT_EQ(Main().FullName->text(), "Club 2");
}

// The prompt names the current organization, and the typed password is stored through
// ScrambleText. The two later calls check that the stored value does not change.
TEST_F(AppOrganizations, ChangingThePasswordStoresItScrambled)
{
    AddOrganization("1001", "Alpha Bingo Club");
    Start();
    QString message;
    dialogAnswers.push_back([&](QDialog& d) {
        auto& dlg = static_cast<TConfirmDlg&>(d);
        message = dlg.Memo->toPlainText();
        dlg.ePassword->setText("n3w");
        SavePicture(&d, "confirm-action");
        return true;
    });
    Main().ChangeQUELMPassword1Click();
    EXPECT_EQ(message, "Please enter your assigned QUELM password for: \n\nAlpha Bingo Club");
    const QString stored = Data().OrgQuery.FieldByName("RASPassword").AsString();
    EXPECT_EQ(stored, ScrambleText("n3w"));
    // Cancel, and OK with nothing typed, leave it.
    Main().ChangeQUELMPassword1Click();
    dialogAnswers.push_back([](QDialog&) { return true; });
    Main().ChangeQUELMPassword1Click();
    EXPECT_EQ(Data().OrgQuery.FieldByName("RASPassword").AsString(), stored);
}

// With a keyring available, RASPassword holds a mark and not the password. The vault entry, keyed
// by file number, is the mark after its first nine characters, then a newline, then the password.
TEST_F(AppOrganizations, WithAKeyringPasswordsGoThereAndADuplicateLeavesTheEntryItFinds)
{
    vault.available = true;
    AddOrganization("1001", "Alpha Bingo Club");
    Start();
    auto stored = [this] { return Data().OrgQuery.FieldByName("RASPassword").AsString(); };
    dialogAnswers.push_back([](QDialog& d) {
        static_cast<TConfirmDlg&>(d).ePassword->setText("n3w");
        return true;
    });
    Main().ChangeQUELMPassword1Click();
    ASSERT_TRUE(IsKeyringMark(stored())) << stored().toStdString();
    EXPECT_EQ(vault.entries["1001"], stored().mid(9) + "\nn3w");

    // "Download Info" for a file number that exists keeps that organization's password.
    TNewOrgForm& form = *shell->NewOrgForm;
    form.show();
    form.eFileNum->setText("1001");
    form.ePassword->setText("other");
    // The duplicate file number is refused before anything is stored, so the keyring entry still
    // ends in "n3w" and not in "other".
    form.OkBtnClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "That file number already exists.");
    EXPECT_EQ(vault.entries["1001"], stored().mid(9) + "\nn3w");

    // A keyring that refuses: the password is stored scrambled, and the user is told.
    vault.refuseWrites = true;
    dialogAnswers.push_back([](QDialog& d) {
        static_cast<TConfirmDlg&>(d).ePassword->setText("n4w");
        return true;
    });
    Main().ChangeQUELMPassword1Click();
    // When the keyring refuses the write, the password falls back to ScrambleText in the column,
    // and a second box explains why.
    EXPECT_EQ(stored(), ScrambleText("n4w"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "The password was stored in the database, scrambled: the keyring refused it (access "
                             "denied by the user).");

    // Deleting the organization takes this desk's entry with it.
    vault.refuseWrites = false;
    // The entry gets a new value first, so the test sees it removed by DeleteOrganization1Click
    // whatever it held.
    vault.entries["1001"] = "x\ny";
    Main().DeleteOrganization1Click();
    EXPECT_EQ(vault.entries.count("1001"), 0u);
}

} // namespace
} // namespace pm::test
