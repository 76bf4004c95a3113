/*
 * Provides a gtest fixture for the Schedule A grid tests, built on the data fixture. SetUp can add
 * columns to QRCashDetail through a separate connection before the data module opens the file. It
 * then records every message box in `boxes`, answering each with `answer`, and answers dialogs
 * from the `dialogAnswers` queue. A test usually fills a report with AddSessions and then builds
 * the widgets with MakeGrid. FooterText, ColumnOf, Key, Type, EditorText and Cell all read `grid`,
 * so they need MakeGrid to have run first.
 */
#pragma once
// The grid tests' fixture: a database file made from the base schema, the
// data module on it with one open report, Schedule A rows, and a Schedule A
// grid with its totals footer in a window, as the report window lays them out.

#include "data/datatest.h"

#include "base/dialogs.h"
#include "base/msgbox.h"
#include "components/formatting.h"
#include "grids/kvdbgrid.h"
#include "grids/kvdrawgrid.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <vector>

namespace pm::test {

// Returns the date as a day count, so a caller can add whole days to it, as AddSessions does with
// `+ i`.
inline double Day(int y, int m, int d)
{
    TDateTime t = 0;
    TryEncodeDate(y, m, d, t);
    return t;
}

// The Schedule A columns of the new layout (the old layout's are hidden).
inline std::vector<TColumn> ScheduleAColumns()
{
    // The table's order is the grid's column order, and hidden columns still take an index, so
    // ColumnOf and FooterText count them.
    struct C { const char* field; const char* title; Qt::Alignment align; int width; bool visible; };
    const C table[] = {
        {"SessionDate", "Session Date", Qt::AlignLeft, 83, true},
        {"PlayerCount", "#Players", Qt::AlignLeft, 48, true},
        {"EntranceFees", "Entrance Fees", Qt::AlignLeft, 74, true},
        {"PaperSales", "Paper Sales", Qt::AlignRight, 75, true},
        {"TEDSales", "TED Sales", Qt::AlignRight, 84, true},
        {"GrossSalesCalc", "Gross Sales", Qt::AlignLeft, 71, true},
        {"PrizePayout", "Prize Payout", Qt::AlignLeft, 68, true},
        {"NetProfitCalc", "Net Profit", Qt::AlignLeft, -1, false},
        {"NetLossCalc", "Net Loss", Qt::AlignLeft, -1, false},
        {"ProfitLossCalc", "Net Profit", Qt::AlignRight, -1, true},
        {"Withholding", "Withholding", Qt::AlignLeft, 66, true},
        {"Shortage", "Shortage", Qt::AlignLeft, 52, false},
        {"DepositCalc", "Deposit", Qt::AlignRight, 66, false},
        {"DepositNewCalc", "Deposit", Qt::AlignRight, 66, true},
        {"CashDeposit", "Cash/Checks", Qt::AlignRight, 72, true},
        {"CreditDeposit", "Credit Cards", Qt::AlignRight, 72, true},
    };
    std::vector<TColumn> columns;
    for (const C& c : table) {
        TColumn col;
        col.FieldName = c.field;
        col.Title = {c.title, c.align};
        col.Width = c.width;
        col.Visible = c.visible;
        columns.push_back(col);
    }
    return columns;
}

class GridFixture : public DataFixture {
protected:
    TData* d = nullptr;
    std::unique_ptr<QWidget> window;
    TkvDBGrid* grid = nullptr;
    TkvGridFooter* footer = nullptr;
    std::vector<TMessageBoxCall> boxes;
    int answer = mbOK;
    std::vector<std::function<bool(QDialog&)>> dialogAnswers;

    // Extra columns the test database gets before the data module opens it.
    virtual QStringList ExtraColumns() const { return {}; }

    void SetUp() override
    {
        DataFixture::SetUp();
        // The columns go in through a connection of their own before Open() below, so the data
        // module's queries already see them.
        if (!ExtraColumns().isEmpty()) {
            TConnection c;
            c.Open(path);
            for (const QString& column : ExtraColumns()) c.ExecRaw("ALTER TABLE QRCashDetail ADD COLUMN " + column);
        }
        d = &Open();
        d->NewLayout = [] { return true; };
        d->ReportWindowShowing = [] { return true; };
        // The grid pointer is null until MakeGrid runs, so a footer refresh requested before then
        // does nothing.
        d->RefreshCashFooter = [this] { if (grid) grid->RefreshFooter(); };
        d->CashTotalsOnPost = true;
        // A test sets `answer` before the action; each box shown meanwhile is stored in order and
        // gets that same answer, which starts as mbOK.
        SetMessageBoxAnswerer([this](const TMessageBoxCall& call) {
            boxes.push_back(call);
            return answer;
        });
        // Dialogs are answered first in, first out, and each answer is used once; once the queue
        // is empty the answerer returns false.
        SetDialogAnswerer([this](QDialog& dialog) {
            if (dialogAnswers.empty()) return false;
            auto next = std::move(dialogAnswers.front());
            dialogAnswers.erase(dialogAnswers.begin());
            return next(dialog);
        });
    }
    void TearDown() override
    {
        // The grid and footer are children of the window, so resetting it destroys them too.
        // Clearing both answerers stops a later test's boxes from reaching the lambdas that
        // captured this fixture.
        window.reset();
        SetMessageBoxAnswerer({});
        SetDialogAnswerer({});
    }

    // A report with `rows` sessions (the first few with amounts).
    void AddSessions(int rows)
    {
        // Worked row, i = 0: 40 players, entrance fees 100.00, paper sales 1,234.50 (12,345,000
        // units at 10,000 units per currency unit), TED sales 300.00, payout 900.00 and cash
        // deposit 500.00. Each later row adds one day, one player, 1.00 of fees and paper sales,
        // and 10.00 of payout.
        OpenNewReport(*d, "0012345", Day(2011, 3, 31));
        TDataSet& q = d->CashQuery;
        // Controls stay disabled while the rows are appended, and the cursor returns to the first
        // row before the grid is told to redraw.
        q.DisableControls();
        for (int i = 0; i < rows; ++i) {
            q.Append();
            q.FieldByName("SessionDate").SetAsDateTime(Day(2011, 1, 1) + i);
            q.FieldByName("PlayerCount").SetAsInteger(40 + i);
            q.FieldByName("EntranceFees").SetAsCurrency(Currency::FromUnits(int64_t(100 + i) * 10000));
            q.FieldByName("PaperSales").SetAsCurrency(Currency::FromUnits(int64_t(1234 + i) * 10000 + 5000));
            q.FieldByName("TEDSales").SetAsCurrency(Currency::FromUnits(int64_t(300) * 10000));
            q.FieldByName("PrizePayout").SetAsCurrency(Currency::FromUnits(int64_t(900 + 10 * i) * 10000));
            q.FieldByName("CashDeposit").SetAsCurrency(Currency::FromUnits(int64_t(500) * 10000));
            q.Post();
        }
        q.First();
        q.EnableControls();
        // Fills the Tot* fields that FooterText reads.
        d->CalcCashTotals();
    }

    // The Schedule A grid and its footer in a window, as the report window has them.
    void MakeGrid(std::vector<TColumn> columns = ScheduleAColumns(), int width = 640, int height = 320)
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Parenting to the window hands ownership to it; `grid` and `footer` are only views of
        // widgets the window owns.
        grid = new TkvDBGrid(window.get());
        grid->setObjectName("Grid");
        grid->EnterAsTab = true;
        grid->SetDataSet(&d->CashQuery);
        grid->SetColumns(std::move(columns));
        layout->addWidget(grid, 1);
        footer = new TkvGridFooter(window.get());
        layout->addWidget(footer);
        footer->Color = QColor(255, 255, 225);
        footer->FontColor = QColor(Qt::black);
        footer->SetDefaultRowHeight(17);
        footer->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRowSelect);
        // Footer cells take their text from FooterText on each request, so they follow the current
        // totals.
        footer->OnGetEditText = [this](TkvDrawGrid*, int col, int, QString& value) { value = FooterText(col); };
        footer->OnGetCellAttributes = [](TkvDrawGrid*, int col, int, TCellAttributes& attr) {
            // Footer column 1 is the session count under SessionDate, which is left aligned.
            if (col == 1) attr.Alignment = TCellAttributes::AlignLeft;
        };
        grid->SetFooter(footer);
        window->resize(width, height);
        window->show();
        // The window is made active and the grid focused so that QTest key clicks are delivered;
        // processEvents lets the layout settle first.
        QApplication::setActiveWindow(window.get());
        grid->setFocus();
        QApplication::processEvents();
    }

    // The footer texts of Schedule A for a few of its columns.
    QString FooterText(int col) const
    {
        // Footer column `col` lies over grid column `col - 1`; column 0 and anything past the last
        // column get an empty text.
        if (col <= 0 || col > grid->ColumnCount()) return QString();
        const QString field = grid->Column(col - 1).FieldName;
        // Positive values show as "1,234.50" and negative ones in parentheses, "(1,234.50)".
        auto money = [](long double v) { return FormatFloat(",0.00;(,0.00)", double(v)); };
        if (field == "SessionDate") return QString::number(d->TotRows) + " Sessions";
        if (field == "PlayerCount") return FormatFloat(",0;;", double(d->TotPlayers));
        if (field == "EntranceFees") return money(d->TotEntranceFees);
        if (field == "PaperSales") return money(d->TotPaperSales);
        if (field == "TEDSales") return money(d->TotTEDSales);
        if (field == "GrossSalesCalc") return money(d->TotGrossSales);
        if (field == "PrizePayout") return money(d->TotPrizePayout);
        if (field == "ProfitLossCalc") return money(d->TotNetProfit + d->TotNetLoss);
        if (field == "Withholding") return money(d->TotWithholding);
        if (field == "DepositNewCalc") return money(d->TotDeposit);
        if (field == "CashDeposit") return money(d->TotCashDeposit);
        if (field == "CreditDeposit") return money(d->TotCreditDeposit);
        return "??";
    }

    // Gives the grid column index, hidden columns included, or -1 when no column has that field.
    int ColumnOf(const QString& field) const
    {
        for (int c = 0; c < grid->ColumnCount(); ++c)
            if (grid->Column(c).FieldName == field) return c;
        return -1;
    }

    // Keys go where a person's would: to the open editor, else the grid.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, TDBGrid* g = nullptr)
    {
        TDBGrid* target = g ? g : grid;
        // The target is chosen when the key is sent, so a key that opens or closes the editor
        // changes where the next key goes.
        QWidget* w = target->EditorOpen() ? target->Editor() : target;
        QTest::keyClick(w, Qt::Key(key), mods);
    }
    void Type(const QString& text, TDBGrid* g = nullptr)
    {
        TDBGrid* target = g ? g : grid;
        for (QChar c : text) {
            // The target is checked again for each character, since typing the first one can open
            // the editor.
            QWidget* w = target->EditorOpen() ? target->Editor() : target;
            QTest::keyClick(w, c.toLatin1());
        }
    }
    QString EditorText() const
    {
        // Empty when no editor is open or the editor is not a line edit.
        auto* line = qobject_cast<QLineEdit*>(grid->Editor());
        return line ? line->text() : QString();
    }
    QString Cell(int row, int col) const
    {
        return grid->DataLink()->index(row, col).data().toString();
    }
    int64_t StoredRows() const
    {
        // Counts the stored table directly rather than the grid's query, so only posted rows are
        // counted.
        TDataSet q(d->ADOConnection, "Count");
        q.SetSQL("SELECT count(*) AS N FROM QRCashDetail");
        q.Open();
        return q.FieldByName("N").AsInteger();
    }
    std::vector<QString> BoxTexts() const
    {
        std::vector<QString> texts;
        for (const auto& b : boxes) texts.push_back(b.text);
        return texts;
    }
    static void SavePicture(QWidget* widget, const QString& name)
    {
        // The folder named by PM_GRID_PICTURES is created if it does not exist, and the picture is
        // written there as name.png.
        QDir().mkpath(PM_GRID_PICTURES);
        widget->grab().save(QString(PM_GRID_PICTURES) + "/" + name + ".png");
    }
};

} // namespace pm::test
