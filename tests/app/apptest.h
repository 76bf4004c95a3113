#pragma once
// The shell's test fixture: a program folder of its own (settings file,
// database), the message boxes and dialogs answered by the test, and the
// shell's windows made on it as at start-up.

#include "app/configform.h"
#include "base/dialogs.h"
#include "app/mainform.h"
#include "app/shell.h"
#include "base/msgbox.h"
#include "base/utils.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "support/fakevault.h"
#include "support/testdatabase.h"
#include "support/waitfor.h"
#include "update/updateform.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <memory>
#include <vector>

namespace pm::test {

inline QString SchemaText() { return BaseSchema(); }

// Where the pictures of the windows go, for a person to look at.
inline void SavePicture(QWidget* widget, const QString& name)
{
    const QString folder = QStringLiteral(PM_APP_BIN_DIR "/screenshots");
    QDir().mkpath(folder);
    widget->grab().save(folder + "/" + name + ".png");
}

class AppFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::vector<TMessageBoxCall> boxes;
    // Answers dialogs in turn; without one a dialog is cancelled.
    std::vector<std::function<bool(QDialog&)>> dialogAnswers;
    std::vector<QString> dialogsShown;
    std::unique_ptr<TShell> shell;
    // This desk's keyring: none unless a test gives it one.
    TFakePasswordVault vault;

    void SetUp() override
    {
        vault.available = false;
        SetDeskPasswordVault(&vault);
        ASSERT_TRUE(dir.isValid());
        SetExePathForTesting(dir.filePath("Pellmark"));
        QString error;
        ASSERT_TRUE(CreateDatabase(dir.filePath("Pellmark.db"), error)) << error.toStdString();
        SetMessageBoxAnswerer([this](const TMessageBoxCall& call) {
            boxes.push_back(call);
            return call.buttons == mbYesNo ? int(mbYes) : int(mbOK);
        });
        SetDialogAnswerer([this](QDialog& dialog) {
            dialogsShown.push_back(dialog.windowTitle());
            if (dialogAnswers.empty())
                return false;
            auto answer = std::move(dialogAnswers.front());
            dialogAnswers.erase(dialogAnswers.begin());
            return answer(dialog);
        });
    }

    void TearDown() override
    {
        shell.reset();
        SetMessageBoxAnswerer({});
        SetDialogAnswerer({});
        SetDeskPasswordVault(nullptr);
    }

    QString Ini() const { return dir.filePath("Pellmark.ini"); }

    // Rows written straight into the database before the shell opens it.
    void AddOrganization(const QString& fileNumber, const QString& name, bool allowEFW = false)
    {
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        c.ExecRaw(QString("INSERT INTO Organizations (FileNumber, FullName, Sun, Mon, Tue, Wed, Thr, Fri, Sat, AllowEFW) "
                          "VALUES ('%1', '%2', 1, 0, 0, 0, 0, 1, 0, %3)")
                      .arg(fileNumber, name)
                      .arg(allowEFW ? 1 : 0));
    }
    void AddVoucher(const QString& status, int number)
    {
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        c.ExecRaw(QString("INSERT INTO Vouchers (DORVoucherID, VoucherNumber, VoucherStatus, VoucherTotal, TaxAmount) "
                          "VALUES (%1, %1, '%2', 1000000, 35000)")
                      .arg(number)
                      .arg(status));
    }

    // The windows and the data module as at start-up; the main window shown.
    TShell& Start(bool show = true)
    {
        shell = std::make_unique<TShell>();
        if (!shell->Create())
            throw std::runtime_error("the shell could not be made");
        // No test reaches the maker's update site: a check that would leave
        // this machine goes to a closed loopback port and ends at once.
        auto source = shell->UpdateForm->Check.Source;
        shell->UpdateForm->Check.Source = [source] {
            TUpdateSource s = source();
            if (s.useFtp || !s.updateUrl.startsWith("http://127.0.0.1:")) {
                s.useFtp = false;
                s.updateUrl = "http://127.0.0.1:9/";
            }
            return s;
        };
        if (show && shell->MainForm)
            shell->MainForm->show();
        return *shell;
    }

    TMainForm& Main() { return *shell->MainForm; }
    TData& Data() { return *shell->Data; }

    std::vector<QString> BoxTexts() const
    {
        std::vector<QString> texts;
        for (const auto& b : boxes)
            texts.push_back(b.text);
        return texts;
    }
};

} // namespace pm::test
