// guide_screenshots OUTPUT-FOLDER: draws the windows the user guide shows,
// offscreen, on a sample organization with a report and vouchers, and saves
// them as PNG files (help/screenshots.sh runs it).
#include "app/configform.h"
#include "app/mainform.h"
#include "app/orgforms.h"
#include "app/shell.h"
#include "app/startup.h"
#include "base/dialogs.h"
#include "base/msgbox.h"
#include "base/utils.h"
#include "data/dataset.h"
#include "grids/kvdbgrid.h"
#include "forms/dfactivedisplay.h"
#include "forms/dfengine.h"
#include "report/qrform.h"
#include "report/xlsimportform.h"
#include "update/updateform.h"
#include "voucher/voucherform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <vector>

using namespace pm;

namespace {

// The absolute output folder, set by main before the first Save; every PNG goes under it.
QString gOut;

void Save(QWidget* w, const QString& name)
{
    // Showing and then processing events lets the window lay out and paint, so grab() captures the
    // finished widget.
    w->show();
    QApplication::processEvents();
    // A file that cannot be written is reported on stderr, and the run goes on with the next shot.
    if (!w->grab().save(gOut + '/' + name + ".png"))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
}

void ShowTab(TQRForm& w, const QString& caption)
{
    // Captions must match exactly; with no match, the current tab stays as it was.
    for (int i = 0; i < w.Tabs->count(); ++i)
        if (w.Tabs->tabText(i) == caption) {
            w.Tabs->setCurrentIndex(i);
            QApplication::processEvents();
            return;
        }
}

void TypeField(TQRForm& w, const char* name, const QString& text)
{
    // A name the engine does not know is skipped silently, so its value is simply missing from the
    // screenshot.
    TDFField* f = w.Engine.FieldByName(name);
    if (!f)
        return;
    w.Edit->EditField(f);
    // Only a line-edit editor receives keys; selecting all first makes the typed text replace what
    // the field held.
    if (auto* line = qobject_cast<QLineEdit*>(w.Edit->ActiveEditor())) {
        line->selectAll();
        QTest::keyClicks(line, text);
    }
    w.Edit->EditField(nullptr);
    QApplication::processEvents();
}

void TypeRow(TDBGrid* grid, int row, const std::vector<std::pair<const char*, QString>>& cells)
{
    for (const auto& [field, text] : cells) {
        int col = -1;
        // Every column is searched without stopping, so with duplicate field names the last one
        // wins; a missing column or a refused move skips that cell.
        for (int c = 0; c < grid->ColumnCount(); ++c)
            if (grid->Column(c).FieldName == field)
                col = c;
        if (col < 0 || !grid->MoveToCell(row, col))
            continue;
        for (QChar ch : text)
            QTest::keyClick(grid->EditorOpen() ? grid->Editor() : static_cast<QWidget*>(grid), ch.toLatin1());
        QTest::keyClick(grid->EditorOpen() ? grid->Editor() : static_cast<QWidget*>(grid), Qt::Key_Return);
    }
    // A still-open editor is stored and the dataset is asked to leave editing, so the typed row is
    // complete before the shot.
    if (grid->EditorOpen())
        grid->StoreEditor();
    grid->DataSet()->CheckBrowseMode();
    QApplication::processEvents();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: guide_screenshots OUTPUT-FOLDER\n");
        return 2;
    }
    // The platform must be chosen before QApplication is constructed, so that no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetUpApplication(app);
    gOut = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(gOut);

    QTemporaryDir dir;
    // The three forms and the database go into the temporary folder, next to the program path set
    // here.
    SetExePathForTesting(dir.filePath("Pellmark"));
    for (const char* form : {"QR.dfb", "QF-7.dfb", "QF-7v2.dfb"})
        QFile::copy(QStringLiteral(PM_GUIDE_BIN_DIR "/") + form, dir.filePath(form));
    QFile schema(QStringLiteral(PM_GUIDE_SCHEMA));
    QString error;
    // Without a database no window can be drawn, so a missing schema or a failed creation ends the
    // run with 1.
    if (!schema.open(QIODevice::ReadOnly) ||
        !CreateDatabaseFile(dir.filePath("Pellmark.db"), QString::fromUtf8(schema.readAll()), error)) {
        std::fprintf(stderr, "no database: %s\n", qPrintable(error));
        return 1;
    }
    {
        // These rows are what the import dialog shows later; the first two repeat the figures
        // typed into Sch A.
        QFile csv(dir.filePath("sessions.csv"));
        csv.open(QIODevice::WriteOnly);
        csv.write("Players,Entrance fees,Paper sales,TED sales,Prizes,Withholding,Cash deposit,Card deposit\n"
                  "85,425.00,2500.00,310.00,2100.00,12.50,1000.00,135.00\n"
                  "92,460.00,2750.50,0.00,3300.00,0.00,0.00,0.00\n"
                  "104,510.00,2900.00,250.00,2600.00,20.00,900.00,110.25\n");
    }
    {
        // The organization is inserted through a connection of its own, which ends with the block
        // before the shell opens the file.
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        c.ExecRaw("INSERT INTO Organizations (FileNumber, FullName, MailingAddr, MailingCity, MailingState, MailingZip,"
                  " Email, Sun, Mon, Tue, Wed, Thr, Fri, Sat, AllowEFW) VALUES ('0012345', 'Velland Bingo Club',"
                  " '12 Harbor Road', 'Harbor Falls', 'VL', '40012', 'books@vellandbingo.example', 0, 0, 0, 0, 0, 1, 1, 1)");
    }
    // Every yes/no question is answered No and every other box OK, so no message box waits for
    // input.
    SetMessageBoxAnswerer([](const TMessageBoxCall& call) {
        return call.buttons == mbYesNo || call.buttons == mbYesNoCancel ? int(mbNo) : int(mbOK);
    });
    // A queue of answers for modal dialogs, taken one per dialog in the order the dialogs open.
    std::vector<std::function<bool(QDialog&)>> answers;
    SetDialogAnswerer([&answers](QDialog& d) {
        if (answers.empty())
            return false;
        // The answer comes off the queue before it runs, so it can push answers for dialogs it
        // opens itself.
        auto next = std::move(answers.front());
        answers.erase(answers.begin());
        const bool ok = next(d);
        d.hide();
        return ok;
    });

    TShell shell;
    if (!shell.Create())
        return 1;
    TMainForm& main = *shell.MainForm;
    main.show();
    QApplication::processEvents();
    Save(&main, "main-organization");

    // A report for the quarter ending 12/31/2025, with a few figures typed in.
    answers.push_back([](QDialog& d) {
        // The first dialog, which asks for the quarter's date, has its first line edit filled.
        d.findChild<QLineEdit*>()->setText("12/31/2025");
        return true;
    });
    answers.push_back([&](QDialog& d) {
        // The second queued dialog is taken to be the report form; resizing it fixes the size of
        // its screenshots.
        auto& w = static_cast<TQRForm&>(d);
        w.resize(1000, 720);
        ShowTab(w, "Sch A");
        TypeRow(w.Grid, 0, {{"PlayerCount", "85"}, {"EntranceFees", "425"}, {"PaperSales", "2500"}, {"TEDSales", "310"},
                            {"PrizePayout", "2100"}, {"Withholding", "12.50"}, {"CashDeposit", "1000"},
                            {"CreditDeposit", "135"}});
        TypeRow(w.Grid, 1, {{"PlayerCount", "92"}, {"EntranceFees", "460"}, {"PaperSales", "2750.50"}, {"TEDSales", "0"},
                            {"PrizePayout", "3300"}, {"Withholding", "0"}, {"CashDeposit", "0"}, {"CreditDeposit", "0"}});
        Save(&w, "report-schedule-a");
        // Importing: the workbook is picked, then shown for the block to import.
        answers.push_back([&](QDialog& files) {
            // This is pushed from inside the report's answer because the file dialog opens only
            // from ImportBtn; any other dialog type gets false.
            auto* dialog = qobject_cast<QFileDialog*>(&files);
            if (dialog)
                dialog->selectFile(dir.filePath("sessions.csv"));
            return dialog != nullptr;
        });
        answers.push_back([](QDialog& import) {
            import.resize(760, 420);
            // The import form is sized and given a block on the first sheet before its shot.
            if (auto* form = qobject_cast<TXLSImportForm*>(&import))
                form->SelectBlock(0, TCellRange{0, 1, 7, 3});
            Save(&import, "import");
            return false;
        });
        w.ImportBtn->click();
        QApplication::processEvents();
        ShowTab(w, "Sch C");
        Save(&w, "report-schedule-c");
        ShowTab(w, "Page 1");
        TypeField(w, "Supplies", "1,210.40");
        TypeField(w, "BldgLease", "2400");
        Save(&w, "report-page-1");
        w.CheckBtn->click();
        QApplication::processEvents();
        Save(&w, "report-check");
        w.SaveBtn->click();
        QApplication::processEvents();
        return false;
    });
    // The answers must be queued before NewBtn is clicked, since the date dialog and the report
    // form open from within the click.
    main.PageControl->setCurrentWidget(main.QRSheet);
    QApplication::processEvents();
    main.NewBtn->click();
    QApplication::processEvents();
    main.RefreshActiveTab();
    Save(&main, "main-reports");

    // Vouchers as a check brings them (choosing the organization cleared the table).
    {
        TConnection c;
        c.Open(dir.filePath("Pellmark.db"));
        // The voucher row is added only now, after the organization was chosen, so that it is
        // still there for the ePay shot.
        c.ExecRaw("INSERT INTO Vouchers (OrgID, DORVoucherID, VoucherNumber, VoucherStatus, VoucherTotal, TaxAmount, TaxRate,"
                  " IssueDate, DueDate, TotalSheets, DistName, OrgName, OrgMailingAddr, OrgMailingCity, OrgMailingState,"
                  " OrgMailingZip, BuyerName) VALUES ('0012345', 501, 20501, 'A', 12500000, 437500, 3.5, 46000, 46030, 5000,"
                  " 'Harbor Bingo Supply', 'Velland Bingo Club', '12 Harbor Road', 'Harbor Falls', 'VL', '40012', 'Pat Keeper')");
    }
    main.PageControl->setCurrentWidget(main.ePaySheet);
    QApplication::processEvents();
    Save(&main, "main-epay");

    answers.push_back([](QDialog& d) {
        // expandedTo grows the dialog to its size hint without ever shrinking it below its current
        // size.
        d.resize(d.sizeHint().expandedTo(d.size()));
        Save(&d, "voucher");
        return false;
    });
    main.PayViewBtn->click();
    QApplication::processEvents();

    TConfigurationForm& prefs = *shell.ConfigurationForm;
    // A fixed path replaces the temporary folder's, so the shot does not depend on the machine.
    prefs.AccessFilename->setText("/home/pat/.local/share/pellmark/Pellmark.db");
    // As installed from the package: the package manager brings the updates.
    prefs.SetSelfUpdate(false);
    // The date of the sample program's file (there is no file in the sample folder).
    prefs.ExeDate->setText("12/12/2026  05:00p");
    for (int i = 0; i < prefs.PageControl->count(); ++i) {
        prefs.PageControl->setCurrentIndex(i);
        // Each tab is saved under its caption, lower-cased with '&' removed: a tab "&Paths" gives
        // preferences-paths.png.
        Save(&prefs, "preferences-" + prefs.PageControl->tabText(i).toLower().remove('&'));
    }
    prefs.hide();

    shell.NewOrgForm->show();
    QApplication::processEvents();
    shell.NewOrgForm->eFileNum->setText("0012345");
    shell.NewOrgForm->ePassword->setText("secret");
    Save(shell.NewOrgForm, "new-organization");
    shell.NewOrgForm->hide();

    main.PageControl->setCurrentWidget(main.OrgSheet);
    // Empty answerers replace the lambdas before main returns; the dialog answerer refers to
    // answers, a local of main.
    SetDialogAnswerer({});
    SetMessageBoxAnswerer({});
    return 0;
}
