// The preferences window and its settings file.
#include "app/appinfo.h"
#include "app/configform.h"
#include "base/inifile.h"
#include "base/utils.h"
#include "apptest.h"
#include "session/storedpassword.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QtTest/QTest>
#include <QTabWidget>

namespace pm::test {
namespace {

using AppConfiguration = AppFixture;

// These are the 25 keys that Save writes to the Configuration section. Both lists are sorted
// before comparing, so the order in which keys are written does not matter.
const QStringList kKeys = {"DORServer", "Port", "ShowPollProgress", "AccessFilename", "DefaultPrinter",
                           "AutomaticUpdate", "ShowUpdate", "UseURL", "UpdateURL", "UseFTP", "FtpSite", "FtpUser",
                           "FtpPassword", "LastUpdate", "UseCustomHelp", "HelpCaption1", "HelpCaption2",
                           "HelpCaption3", "HelpCaption4", "HelpCaption5", "HelpCommand1", "HelpCommand2",
                           "HelpCommand3", "HelpCommand4", "HelpCommand5"};

// The form is built with no settings file present, so every field shows its built-in default.
TEST_F(AppConfiguration, FreshInstallationDefaultsAndTheTwentyFiveKeys)
{
    TConfigurationForm form;
    EXPECT_EQ(form.Port->text(), "588");
    EXPECT_EQ(form.DORServer->text(), kDefaultDORServer);
    EXPECT_TRUE(form.AutomaticUpdate->isChecked());
    EXPECT_TRUE(form.UseCustomHelp->isChecked());
    EXPECT_TRUE(form.UseURL->isChecked());
    EXPECT_FALSE(form.UseFTP->isChecked());
    EXPECT_FALSE(form.ShowPollProgress->isChecked());
    EXPECT_EQ(form.LastUpdate->text(), "Never");
    EXPECT_EQ(form.AccessFilename->text(), AppFile("Pellmark.db"));
    EXPECT_EQ(form.DefaultPrinter->currentText(), "System default printer");
    EXPECT_EQ(form.HelpCaption(1), "QUELM Home Page");
    EXPECT_EQ(form.VersionNumber->text(), FileVersionString());
    // The FTP fields wait for "Use FTP Site".
    EXPECT_TRUE(form.UpdateURL->isEnabled());
    EXPECT_FALSE(form.FtpSite->isEnabled());
    EXPECT_FALSE(form.FtpPasswordLabel->isEnabled());
    // Building the form and reading the defaults does not create the settings file.
    EXPECT_FALSE(QFile::exists(Ini()));

    // A key that belongs to no control goes at the next Save.
    TIniFile ini(Ini());
    ini.WriteString("Configuration", "Stray", "1");
    ini.WriteString("Organization", "LastOrg", "42");
    form.Save();
    QStringList keys = ini.ReadSection("Configuration");
    keys.sort();
    QStringList expected = kKeys;
    expected.sort();
    EXPECT_EQ(keys, expected);
    // Check boxes are stored as "Y" or "N".
    EXPECT_EQ(ini.ReadString("Configuration", "AutomaticUpdate", ""), "Y");
    EXPECT_EQ(ini.ReadString("Configuration", "ShowUpdate", ""), "N");
    EXPECT_EQ(ini.ReadString("Organization", "LastOrg", ""), "42");
}

TEST_F(AppConfiguration, SavedValuesComeBackAndCancelRestoresThem)
{
    TIniFile ini(Ini());
    ini.WriteString("Configuration", "DORServer", "dor.example");
    // These stored values show the reader accepts more than "Y": "yes" and "T" read as on, while
    // "N" and an empty value read as off.
    ini.WriteString("Configuration", "ShowPollProgress", "yes");
    ini.WriteString("Configuration", "UseURL", "N");
    ini.WriteString("Configuration", "UseFTP", "T");
    ini.WriteString("Configuration", "AutomaticUpdate", "");
    TConfigurationForm form;
    EXPECT_EQ(form.ServerHost(), "dor.example");
    EXPECT_TRUE(form.ShowPollProgressOn());
    EXPECT_FALSE(form.AutomaticUpdateOn());
    EXPECT_TRUE(form.UseFTP->isChecked());
    // With UseFTP on, the URL field is disabled and the FTP fields are enabled.
    EXPECT_FALSE(form.UpdateURL->isEnabled());
    EXPECT_TRUE(form.FtpUser->isEnabled());

    // Edits are live at once; Cancel brings back the stored values (a key
    // that is not stored keeps the edit).
    form.Save();
    form.Port->setText("5880");
    // ServerPort follows the edit box immediately, before anything is saved.
    EXPECT_EQ(form.ServerPort(), 5880);
    // ToolButton2Click is Cancel here. It puts the stored 588 back.
    form.ToolButton2Click();
    EXPECT_EQ(form.ServerPort(), 588);
    // Save keeps an edit.
    form.DORServer->setText("other.example");
    // ToolButton1Click is Save here. It writes the edited server to the file.
    form.ToolButton1Click();
    EXPECT_EQ(TIniFile(Ini()).ReadString("Configuration", "DORServer", ""), "other.example");
}

TEST_F(AppConfiguration, EscapeDiscardsEditsCtrlSSavesAndThePortMustBeAPort)
{
    TConfigurationForm form;
    // This Save makes the stored values that Escape will bring back.
    form.Save();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Escape: the edit is not kept (the next session would have used it).
    form.Port->setFocus();
    form.Port->setText("5880");
    // Escape both hides the form and undoes the unsaved port. Without the undo, 5880 would remain
    // live.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.ServerPort(), 588);

    // Ctrl+S saves.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.DORServer->setFocus();
    form.DORServer->setText("saved.example");
    // QKeySequence::Save is the platform's save shortcut. It stores the edit and hides the form.
    QTest::keySequence(&form, QKeySequence::Save);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(TIniFile(Ini()).ReadString("Configuration", "DORServer", ""), "saved.example");

    // The port takes 1 to 65535 only: typing goes no further, and a value
    // that is no port is not saved.
    form.show();
    form.Port->setText("");
    form.Port->setFocus();
    // The input limit stops typing at five digits, yet 70000 is still accepted while typing. The 1
    // to 65535 range is therefore checked only when saving.
    QTest::keyClicks(form.Port, "700000");
    EXPECT_EQ(form.Port->text(), "70000");   // no sixth digit
    // Each value gets exactly one box, the form stays open, and the stored port stays 588. The
    // values cover zero, empty, and a five-digit value above 65535.
    for (const QString& bad : {QString("0"), QString(), QString("70000")}) {
        boxes.clear();
        form.Port->setText(bad);
        form.ToolButton1Click();
        ASSERT_EQ(boxes.size(), 1u) << bad.toStdString();
        EXPECT_EQ(boxes[0].text, "The port must be a number from 1 to 65535. The preferences were not saved.");
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(TIniFile(Ini()).ReadString("Configuration", "Port", ""), "588");
    }
    // Cancel restores a valid port before the next part of the test.
    form.ToolButton2Click();

    // A settings file of an earlier version names the default printer its own way.
    TIniFile(Ini()).WriteString("Configuration", "DefaultPrinter", "Windows Default");
    // A new form reads the older "Windows Default" value and shows the current wording.
    TConfigurationForm older;
    EXPECT_EQ(older.DefaultPrinter->currentText(), "System default printer");
}

TEST_F(AppConfiguration, RunOnceChangesOnePreferenceAndDisappears)
{
    TIniFile(Ini()).WriteString("Configuration", "Port", "600");
    // RunOnce.ini sits in the program folder next to the settings file.
    TIniFile runOnce(dir.filePath("RunOnce.ini"));
    runOnce.WriteString("Configuration", "DORServer", "pushed.example");
    // At construction, the RunOnce value overrides the setting, the file is deleted, and the
    // result is saved. The saved Port is still 600, and all 25 keys are present.
    TConfigurationForm form;
    EXPECT_EQ(form.ServerHost(), "pushed.example");
    EXPECT_EQ(form.ServerPort(), 600);
    EXPECT_FALSE(QFile::exists(dir.filePath("RunOnce.ini")));
    TIniFile ini(Ini());
    EXPECT_EQ(ini.ReadString("Configuration", "DORServer", ""), "pushed.example");
    EXPECT_EQ(ini.ReadString("Configuration", "Port", ""), "600");
    EXPECT_EQ(ini.ReadSection("Configuration").size(), kKeys.size());
}

TEST_F(AppConfiguration, LastUpdateStampIsDayFirstAndSaved)
{
    TConfigurationForm form;
    form.StampLastUpdate();
    const QString stamp = TIniFile(Ini()).ReadString("Configuration", "LastUpdate", "");
    EXPECT_EQ(stamp, form.LastUpdate->text());
    // The stamp must be two digits, slash, two digits, slash, four digits, then a time of hh:mm
    // followed by a single a or p.
    EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d[ap]$").match(stamp).hasMatch()) << stamp.toStdString();
}

TEST_F(AppConfiguration, ArrowsAndEnterMoveBetweenFieldsAndF10IsSwallowed)
{
    TConfigurationForm form;
    form.show();
    // The form is made the active window so the simulated keys reach the focused field.
    QApplication::setActiveWindow(&form);
    form.DORServer->setFocus();
    // Down and Return move focus forward, and Up moves it back.
    QTest::keyClick(form.DORServer, Qt::Key_Down);
    EXPECT_EQ(form.focusWidget(), form.Port);
    QTest::keyClick(form.Port, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.ShowPollProgress);
    QTest::keyClick(form.ShowPollProgress, Qt::Key_Up);
    EXPECT_EQ(form.focusWidget(), form.Port);
    // Enter in an edit box neither saves nor closes the window.
    QTest::keyClick(form.Port, Qt::Key_F10);
    QTest::keyClick(form.Port, Qt::Key_Enter);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(QFile::exists(Ini()));
    form.hide();
}

TEST_F(AppConfiguration, TheWindowOpensWhereItOpenedBefore)
{
    // Shown from the main window again and again, it never creeps down,
    // even when the window manager moves it below its title bar each time.
    Start();
    std::vector<QPoint> places;
    for (int i = 0; i < 4; ++i) {
        // Each answer records where the dialog appeared, then moves it 20 px down as a window
        // manager might. All four openings must still match the first position.
        dialogAnswers.push_back([&places](QDialog& d) {
            // Pending events are run first, so the position read is the one the dialog was
            // actually placed at.
            QCoreApplication::processEvents();
            places.push_back(d.pos());
            d.move(d.pos() + QPoint(0, 20));
            return false;
        });
        Main().PreferencesItemClick();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(places.size(), 4u);
    for (const QPoint& p : places)
        EXPECT_EQ(p, places[0]) << p.x() << "," << p.y();
}

TEST_F(AppConfiguration, TheOptionsSayWhereThePasswordsAreKeptOnThisDesk)
{
    TConfigurationForm form;
    for (bool keyring : {false, true}) {
        // The form is built once, so the label must be recomputed each time it is shown to follow
        // the vault's current state.
        vault.available = keyring;
        form.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.PasswordsKept->text(), PasswordsKeptText(vault));
        EXPECT_TRUE(form.PasswordsKept->isVisible());
        SavePicture(&form, keyring ? "preferences-passwords-keyring" : "preferences-passwords-database");
        form.hide();
    }
    // Never saved as a preference: it is what the desk offers.
    form.Save();
    // The passwords label is never written as a preference.
    EXPECT_FALSE(TIniFile(Ini()).ValueExists("Configuration", "PasswordsKept"));
}

TEST_F(AppConfiguration, PicturesOfEachTab)
{
    TConfigurationForm form;
    form.show();
    const char* names[] = {"preferences-options", "preferences-update", "preferences-help"};
    for (int i = 0; i < 3; ++i) {
        // Tabs 0 to 2 are pictured in the order of the names listed above.
        form.PageControl->setCurrentIndex(i);
        QCoreApplication::processEvents();
        SavePicture(&form, names[i]);
    }
    form.hide();
}

} // namespace
} // namespace pm::test
