// The Schedule A grid with its totals footer over 10,000 rows, offscreen:
// (a) opening the grid on the open dataset to its first paint, (b) scrolling
// one page down and repainting, beside the same for a plain table view over
// a model of ready strings, (c) typing a value, posting the row (the
// data module moves the totals by the row's difference) and repainting the
// footer and the page; and the same with the window repainting only what
// changed.
#include "components/formatting.h"
#include "grids/kvdbgrid.h"
#include "grids/kvdrawgrid.h"
#include "data/datamodule.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <memory>

using namespace pm;

namespace {

// Session rows in the shared report; also bounds the rows the typing benchmarks walk through.
constexpr int kRows = 10000;

// Reads the schema file fixed at build time as UTF-8 text.
QString Schema()
{
    QFile f(QString::fromUtf8(PM_DATA_SCHEMA_FILE));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

std::vector<TColumn> ScheduleAColumns()
{
    // Field, caption, width and visibility of each grid column; the hidden calculated columns
    // carry width -1.
    const std::tuple<const char*, const char*, int, bool> table[] = {
        {"SessionDate", "Session Date", 83, true},   {"PlayerCount", "#Players", 48, true},
        {"EntranceFees", "Entrance Fees", 74, true}, {"PaperSales", "Paper Sales", 75, true},
        {"TEDSales", "TED Sales", 84, true},         {"GrossSalesCalc", "Gross Sales", 71, true},
        {"PrizePayout", "Prize Payout", 68, true},   {"NetProfitCalc", "Net Profit", -1, false},
        {"NetLossCalc", "Net Loss", -1, false},      {"ProfitLossCalc", "Net Profit", -1, true},
        {"Withholding", "Withholding", 66, true},    {"Shortage", "Shortage", 52, false},
        {"DepositCalc", "Deposit", 66, false},       {"DepositNewCalc", "Deposit", 66, true},
        {"CashDeposit", "Cash/Checks", 72, true},    {"CreditDeposit", "Credit Cards", 72, true},
    };
    std::vector<TColumn> columns;
    // One TColumn per entry in table order, so the grid's column indexes follow this list.
    for (const auto& [field, title, width, visible] : table) {
        TColumn c;
        c.FieldName = field;
        c.Title.Caption = title;
        c.Width = width;
        c.Visible = visible;
        columns.push_back(c);
    }
    return columns;
}

// One database with a report of 10,000 sessions and the data module on it.
struct Report {
    QTemporaryDir dir;
    std::unique_ptr<TData> data;
    Report()
    {
        const QString path = dir.filePath("bench.db");
        QString error;
        CreateDatabaseFile(path, Schema(), error);
        data = std::make_unique<TData>([path] { return path; });
        TData& d = *data;
        // Always reports the new layout to the data module.
        d.NewLayout = [] { return true; };
        d.QRQuery.ParamByName("OrgIDParam").SetAsString("0012345");
        d.QRQuery.Open();
        d.QRQuery.Append();
        d.QRQuery.FieldByName("OrgID").SetAsString("0012345");
        d.QRQuery.FieldByName("Period").SetAsDateTime(40633);
        d.QRQuery.Post();
        // The new header's key, used for every session row and for the cash query.
        const qint64 qrid = d.QRQuery.FieldByName("QRID").AsInteger();
        // A recursive CTE counts i from 0 to kRows-1 = 9999, giving 10,000 rows in one statement;
        // SessionDate runs from 40544, and PaperSales grows by 10000 per row (row 2 has 12365000).
        d.ADOConnection.ExecRaw(
            QString("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO QRCashDetail (QRID, SessionDate, PlayerCount, EntranceFees, PaperSales, TEDSales, "
                    "PrizePayout, Withholding, CashDeposit, CreditDeposit) "
                    "SELECT %2, 40544 + i, (40 + i % 30) * 10000, 1000000 + i * 100, 12345000 + i * 10000, 3000000, "
                    "9000000 + i * 500, 25000, 5000000, 1000000 FROM n")
                .arg(kRows - 1)
                .arg(qrid));
        d.CashQuery.ParamByName("QReport").SetAsString(QString::number(qrid));
        d.CashQuery.Open();
        // Posts then move the totals by the row's difference instead of recomputing them;
        // CalcCashTotals below gives the starting totals.
        d.CashTotalsOnPost = true;
        d.CalcCashTotals();
    }
};

// The grid and its footer as the report window lays them out.
struct Window {
    // Owns the window; the grid and the footer are its children and are destroyed with it.
    std::unique_ptr<QWidget> widget;
    TkvDBGrid* grid;
    TkvGridFooter* footer;
    Window(TData& d)
    {
        widget = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(widget.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        grid = new TkvDBGrid(widget.get());
        grid->EnterAsTab = true;
        grid->SetDataSet(&d.CashQuery);
        grid->SetColumns(ScheduleAColumns());
        layout->addWidget(grid, 1);
        footer = new TkvGridFooter(widget.get());
        layout->addWidget(footer);
        // Footer column col shows totals for grid column col-1, so column 0 and columns past the
        // last get blank text; column 1 (SessionDate) shows, for example, "10000 Sessions". Only
        // four columns get a total.
        footer->OnGetEditText = [&d, this](TkvDrawGrid*, int col, int, QString& value) {
            value.clear();
            if (col <= 0 || col > grid->ColumnCount()) return;
            const QString& field = grid->Column(col - 1).FieldName;
            if (field == "SessionDate") value = QString::number(d.TotRows) + " Sessions";
            else if (field == "EntranceFees") value = FormatFloat(",0.00;(,0.00)", double(d.TotEntranceFees));
            else if (field == "PaperSales") value = FormatFloat(",0.00;(,0.00)", double(d.TotPaperSales));
            else if (field == "DepositNewCalc") value = FormatFloat(",0.00;(,0.00)", double(d.TotDeposit));
        };
        grid->SetFooter(footer);
        // 1000×600 for every benchmark's window, which fixes how many rows a page holds.
        widget->resize(1000, 600);
    }
};

// Built on the first call and kept for the process, so the 10,000 rows are made once; rows edited
// by the typing benchmarks stay edited for the benchmarks that run after them.
Report& Shared()
{
    static Report report;
    return report;
}

void BM_OpenToFirstPaint(benchmark::State& state)
{
    TData& d = *Shared().data;
    int rowsRead = 0;
    for (auto _ : state) {
        // The window is built inside the timed region, so its construction, layout and first paint
        // are counted.
        Window w(d);
        w.widget->show();
        // Offscreen, grabbing is the paint of the whole window.
        benchmark::DoNotOptimize(w.widget->grab());
        // Rows the grid's data link read to show the first page; the count from the last iteration
        // is reported.
        rowsRead = w.grid->DataLink()->RowsRead();
        state.PauseTiming();
        // Destroying the window is kept out of the measured time.
        w.widget.reset();
        state.ResumeTiming();
    }
    state.counters["rows_read"] = rowsRead;
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_ScrollOnePage(benchmark::State& state)
{
    TData& d = *Shared().data;
    Window w(d);
    w.widget->show();
    // The first paint happens before timing, so the loop measures only scrolling.
    w.widget->grab();
    QScrollBar* bar = w.grid->verticalScrollBar();
    // Painting into one image kept between pages, as a screen repaint does.
    QPixmap screen(w.grid->viewport()->size());
    // Clears the reads of the first paint, so the counter covers only the scrolled pages.
    w.grid->DataLink()->ResetRowsRead();
    int64_t pages = 0;
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        // Moves one page down; past the maximum it wraps to the top, so the loop can run any
        // number of times.
        bar->setValue(next > bar->maximum() ? 0 : next);
        w.grid->viewport()->render(&screen);
        ++pages;
    }
    // Average rows read per page; max(pages, 1) keeps the division defined when the loop ran no
    // times.
    state.counters["rows_read_per_page"] = double(w.grid->DataLink()->RowsRead()) / double(std::max<int64_t>(pages, 1));
    state.counters["viewport_height"] = w.grid->viewport()->height();
}
BENCHMARK(BM_ScrollOnePage)->Unit(benchmark::kMillisecond);

// What the platform's own table costs for the same page: a plain view over
// a trivial model holding the same rows as formatted strings, the same
// columns shown at the same widths, the same row height and window size.
class TPlainModel : public QAbstractTableModel {
public:
    // Copies every row's display text at construction, so painting later only reads strings.
    TPlainModel(TData& d, const std::vector<TColumn>& columns)
    {
        TDataSet& q = d.CashQuery;
        for (const TColumn& c : columns) titles_ << c.Title.Caption;
        // Controls are disabled while the cursor walks all rows, and the cursor is put back on the
        // first row afterwards.
        q.DisableControls();
        q.First();
        for (; !q.Eof(); q.Next()) {
            QStringList row;
            for (const TColumn& c : columns) row << q.FieldByName(c.FieldName).DisplayText();
            rows_.push_back(row);
        }
        q.First();
        q.EnableControls();
    }
    // Flat table: only the invalid root index has rows and columns.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(titles_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Column 0 is left aligned and all other columns right aligned, all vertically centred.
        if (role == Qt::DisplayRole) return rows_[size_t(index.row())][index.column()];
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue((index.column() == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // The horizontal header shows the column captions; every other request gets no data.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return titles_.value(section);
        return {};
    }

private:
    QStringList titles_;
    std::vector<QStringList> rows_;
};

void BM_ScrollOnePagePlainTable(benchmark::State& state)
{
    TData& d = *Shared().data;
    // The report grid's window, for the sizes to copy.
    Window reference(d);
    reference.widget->show();
    reference.widget->grab();
    const std::vector<TColumn> columns = ScheduleAColumns();
    TPlainModel model(d, columns);
    QWidget widget;
    auto* layout = new QVBoxLayout(&widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* view = new QTableView(&widget);
    view->setModel(&model);
    view->setFont(reference.grid->font());
    view->setWordWrap(false);
    // Scrolls by whole rows, like the grid, so a page step moves whole rows.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    view->verticalHeader()->setDefaultSectionSize(reference.grid->verticalHeader()->defaultSectionSize());
    view->verticalHeader()->setFixedWidth(reference.grid->verticalHeader()->width());
    view->horizontalHeader()->setFont(reference.grid->horizontalHeader()->font());
    for (int c = 0; c < int(columns.size()); ++c) {
        view->setColumnWidth(c, reference.grid->columnWidth(c));
        // The same columns as the grid are hidden.
        view->setColumnHidden(c, !columns[size_t(c)].Visible);
    }
    layout->addWidget(view, 1);
    // An empty widget as tall as the grid's footer keeps the view's height equal to the grid's.
    auto* footerSpace = new QWidget(&widget);
    footerSpace->setFixedHeight(reference.footer->height());
    layout->addWidget(footerSpace);
    widget.resize(reference.widget->size());
    reference.widget.reset();
    widget.show();
    // The first paint happens before timing.
    widget.grab();
    QScrollBar* bar = view->verticalScrollBar();
    QPixmap screen(view->viewport()->size());
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        // The same wrapping page step as in BM_ScrollOnePage.
        bar->setValue(next > bar->maximum() ? 0 : next);
        view->viewport()->render(&screen);
    }
    state.counters["viewport_height"] = view->viewport()->height();
}
BENCHMARK(BM_ScrollOnePagePlainTable)->Unit(benchmark::kMillisecond);

void BM_TypePostAndRepaintFooter(benchmark::State& state)
{
    TData& d = *Shared().data;
    Window w(d);
    w.widget->show();
    // The window is made active and the grid focused, so the key clicks reach the grid.
    QApplication::setActiveWindow(w.widget.get());
    w.grid->setFocus();
    w.widget->grab();
    // Index of the EntranceFees column, the third in ScheduleAColumns.
    const int fees = 2;
    QPixmap screen(w.grid->viewport()->size()), strip(w.footer->size());
    int row = 100;
    for (auto _ : state) {
        state.PauseTiming();
        // Edits rows 101 through kRows-2 = 9998 in turn and then goes back to 100, so each
        // iteration edits a different row; the move itself is untimed.
        row = row >= kRows - 2 ? 100 : row + 1;
        w.grid->MoveToCell(row, fees);
        state.ResumeTiming();
        // The first key goes to the grid and opens its editor; the next keys go to the editor, so
        // the cell receives "12".
        QTest::keyClick(w.grid, Qt::Key_1);
        QTest::keyClick(w.grid->Editor(), Qt::Key_2);
        QTest::keyClick(w.grid->Editor(), Qt::Key_Down);   // stores the text, posts the row
        // Takes the footer text again from the totals that the post moved, then paints the footer
        // strip and the whole page into their pixmaps.
        w.grid->RefreshFooter();
        w.footer->render(&strip);
        w.grid->viewport()->render(&screen);
    }
    // The dataset must be back in browse state, that is, the last row was posted.
    if (d.CashQuery.State() != TDataSetState::Browse) state.SkipWithError("the row was not posted");
}
BENCHMARK(BM_TypePostAndRepaintFooter)->Unit(benchmark::kMillisecond);

// The same typing and post, the window then repainting what they changed,
// as it does on the screen (the rows concerned, the footer), instead of the
// whole page.
void BM_TypePostAndRepaintChanged(benchmark::State& state)
{
    TData& d = *Shared().data;
    Window w(d);
    w.widget->show();
    QApplication::setActiveWindow(w.widget.get());
    w.grid->setFocus();
    // Delivers the pending show and focus events before timing.
    QApplication::processEvents();
    const int fees = 2;
    int row = 100;
    for (auto _ : state) {
        state.PauseTiming();
        row = row >= kRows - 2 ? 100 : row + 1;
        w.grid->MoveToCell(row, fees);
        // The repaints caused by the move are handled untimed.
        QApplication::processEvents();
        state.ResumeTiming();
        QTest::keyClick(w.grid, Qt::Key_1);
        QTest::keyClick(w.grid->Editor(), Qt::Key_2);
        QTest::keyClick(w.grid->Editor(), Qt::Key_Down);   // stores the text, posts the row
        w.grid->RefreshFooter();
        // Delivers the update requests, so only the regions that the edit and post invalidated are
        // painted.
        QApplication::processEvents();
    }
    if (d.CashQuery.State() != TDataSetState::Browse) state.SkipWithError("the row was not posted");
}
BENCHMARK(BM_TypePostAndRepaintChanged)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Forced to offscreen before QApplication is built, whatever the environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
