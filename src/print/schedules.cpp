/*
 * Turns a declarative schedule shape into a banded report. The constructor sets the page from the
 * shape, builds the page-header and title bands with BuildHeaderBand, then a detail band and a
 * totals band, and Build adds one caption, one detail value and one total per column. Every
 * printed value is a closure read at print time, from the detail dataset, the report header query
 * or the running sums. The sums live in sums_: the report's BeforePrint zeroes them and the detail
 * band's BeforePrint adds each row's figure, so the totals band shows the sums of the rows
 * printed. SchedulesFor picks the forms a layout prints.
 */
#include "print/schedules.h"

#include "components/formatting.h"
#include "data/datamodule.h"

namespace pm {

namespace {

// Band heights. The header, title and column-header heights also decide where BuildHeaderBand and
// Build place their rules and captions.
constexpr int kHeaderHeight = 73;
constexpr int kTitleHeight = 72;
constexpr int kColumnHeaderHeight = 19;
constexpr int kDetailHeight = 20;
constexpr int kSummaryHeight = 54;

const QString kFormMark = "Form QF-7";
const QString kSessionsPlayed = "Total Number of Sessions Played = ";

const TReportFont kCaptionFont = Arial(11);
const TReportFont kBlockValueFont = CourierNew(15);
const TReportFont kDetailFont = CourierNew(12);

} // namespace

TPrtScheduleForm::TPrtScheduleForm(TData& data, const TScheduleShape& shape) : data_(data)
{
    ReportTitle = shape.Title;
    BandWidth = shape.BandWidth;
    Orientation = shape.Orientation;
    BuildHeaderBand(PageHeader, false, shape);
    BuildHeaderBand(Title, true, shape);

    Detail.Height = kDetailHeight;
    // The row's rule runs along the band's last line. With a height of 20 it sits at y 19, under
    // the values drawn 16 high from y 3.
    Detail.AddHRule(0, kDetailHeight - 1, BandWidth);
    // Runs before each detail row prints and adds that row's value of every summed field. A Null
    // value adds nothing, so an empty cell leaves the sum as it was. Each field is looked up by
    // name on every row, against whichever dataset detail_ points at then.
    Detail.BeforePrint = [this](TBand&, bool&) {
        for (auto& [field, sum] : sums_) {
            const TField& f = detail_->FieldByName(field);
            if (!f.IsNull()) sum += f.AsCurrency();
        }
    };

    Summary.Height = kSummaryHeight;
    Summary.AddHRule(0, 0, BandWidth);
    Summary.AddLabel("TOTALS", QRect(0, 4, 0, 0), Arial(12, true));
    Summary.AddHRule(0, 22, BandWidth, 3);

    // Zeroes every running sum when the report starts printing. A second print or preview of the
    // same form therefore does not add onto the first one's totals.
    BeforePrint = [this] {
        for (auto& entry : sums_) entry.second = Currency();
    };
    // Build comes last. It needs BandWidth and the Detail and Summary bands set up above, and the
    // sums it registers are the ones the two hooks walk.
    Build(shape);
}

void TPrtScheduleForm::BuildHeaderBand(TBand& band, bool title, const TScheduleShape& shape)
{
    const THeaderBlocks& b = shape.Blocks;
    // Both header kinds put their first row at y 6 (the letter) and their second at y 30: the form
    // mark on the title band, the page number on the page header.
    band.Height = title ? kTitleHeight : kHeaderHeight;
    band.AddLabel(shape.Letter, QRect(0, 6, 0, 0), Arial(12, true));
    if (title) {
        band.AddLabel(kFormMark, QRect(0, 30, 0, 0), Arial(12));
    } else {
        TBandItem& page = band.AddPageNumber(QRect(0, 30, 0, 0), Arial(12));
        page.Name = "QRSysData1";
        // The page-number item's own text gets "Page: " put in front of it as it prints.
        page.OnPrint = [](TBandItem&, QString& text) { text = "Page: " + text; };
    }

    // Each value keeps to its block, between the rules.
    const int nameLeft = b.FirstRule + 12;
    // Values start 12 past the first rule and stop 4 short of the next. For the portrait shapes
    // (FirstRule 104, SecondRule 440) the name block starts at x 116 and is 320 wide. The title
    // band puts the schedule's title where the page header has its caption.
    if (title) band.AddLabel(shape.Title, QRect(nameLeft, 4, b.SecondRule - nameLeft - 4, 0), Arial(15, true));
    else band.AddLabel("Name of Organization", QRect(nameLeft, 6, 0, 0), kCaptionFont);
    // The organization's name and file number come from the organization query, the period from
    // the report header query. Each is read when the band prints, so the same form shows whichever
    // rows are current then.
    band.AddValue([this] { return FieldText(data_.OrgQuery.FieldByName("FullName")); },
                  QRect(nameLeft, 30, b.SecondRule - nameLeft - 4, 0), kBlockValueFont);
    band.AddLabel("File Number", QRect(b.FileNumberLeft, 6, 0, 0), kCaptionFont);
    band.AddValue([this] { return FieldText(data_.OrgQuery.FieldByName("FileNumber")); },
                  QRect(b.FileNumberLeft, 30, b.ThirdRule - b.FileNumberLeft - 4, 0), kBlockValueFont);
    band.AddLabel("For the quarter ending:", QRect(b.QuarterLeft, 6, 0, 0), kCaptionFont);
    // The quarter block has no rule on its right and runs to the band's right edge.
    band.AddValue([this] { return FieldText(data_.QRQuery.FieldByName("Period"), "mm-dd-yyyy"); },
                  QRect(b.QuarterLeft, 30, BandWidth - b.QuarterLeft, 0), kBlockValueFont);

    // The rules stop 8 above the band's bottom. A page header of 73 gets its horizontal rule at y
    // 65 and passes 63 as the vertical rules' end; a title band of 72 gives 64 and 62.
    const int ruleBottom = band.Height - 8;
    for (int x : {b.FirstRule, b.SecondRule, b.ThirdRule}) band.AddVRule(x, 2, ruleBottom - 2);
    band.AddHRule(0, ruleBottom, BandWidth, 3);
}

void TPrtScheduleForm::SetDetailSet(TDataSet& ds)
{
    // detail_ is what the detail closures and the sum hook read, and SetDataSet hands the same
    // dataset to the base report. The two are set together so both sides walk the same rows.
    detail_ = &ds;
    SetDataSet(&ds);
}

std::function<QString()> TPrtScheduleForm::DetailText(const QString& field, const QString& mask) const
{
    // Captures this, not the dataset. The field is found through detail_ at print time, so the
    // form must outlive the closure.
    return [this, field, mask] { return FieldText(detail_->FieldByName(field), mask); };
}

std::function<QString()> TPrtScheduleForm::HeaderText(const QString& field, const QString& mask) const
{
    return [this, field, mask] { return FieldText(data_.QRQuery.FieldByName(field), mask); };
}

std::function<QString()> TPrtScheduleForm::SumText(const QString& field, const QString& mask)
{
    // The closure keeps the entry's index, not a reference. Later emplace_back calls can move the
    // vector's elements, but the index stays right. Calling SumText twice for one field gives two
    // independent sums of it.
    const size_t index = sums_.size();
    sums_.emplace_back(field, Currency());
    return [this, index, mask] { return FormatCurr(mask, sums_[index].second); };
}

void TPrtScheduleForm::AddTotal(int left, int width, std::function<QString()> value, const QString& name)
{
    // A total sits in the totals band at y 4, 16 high and right-aligned. It uses its column's own
    // left and width, so it lines up under the column's values.
    TBandItem& item = Summary.AddValue(std::move(value), QRect(left, 4, width, 16), kDetailFont, Qt::AlignRight);
    item.Name = name;
}

// ------------------------------------------------------------ the shapes

namespace {

const auto L = Qt::AlignLeft;
const auto R = Qt::AlignRight;

// Masks for detail values and totals. An empty mask leaves the field's display format.
const char* const kWhole = ",#";
const char* const kMoney = ",#;(,#)";          // whole dollars, losses in parentheses
const char* const kOverUnder = ",#.## ;(,#.##); ";
const char* const kCents = ",#.00";

// Old Schedule A: portrait, 710 wide. Each column row gives the caption, left, width, caption and
// value alignment, detail field, mask, kind of total, the header field of a Header total, and the
// total's mask.
const TScheduleShape kOldScheduleA = {
    "Schedule A", "Cash Accounting Schedule", 710, QPageLayout::Portrait, {104, 440, 432, 568, 560},
    kColumnHeaderHeight, &TData::CashQuery, true,
    {
        {"Session Date", 0, 65, L, L, "SessionDate", "mm/dd DDD", TTotal::None, nullptr, nullptr},
        {"Players", 72, 49, R, R, "PlayerCount", kWhole, TTotal::Players, nullptr, nullptr},
        {"Entrance", 128, 69, R, R, "EntranceFees", kWhole, TTotal::Header, "EntranceFees", kWhole},
        {"Gross Sales", 200, 69, R, R, "GrossSales", kWhole, TTotal::Header, "GrossSales", kWhole},
        {"Payouts", 272, 69, R, R, "PrizePayout", kWhole, TTotal::Header, "Payouts", kWhole},
        {"Net Profit", 344, 69, R, R, "NetProfit", kWhole, TTotal::Sum, nullptr, kWhole},
        {"Net Loss", 416, 69, R, R, "NetLoss", kMoney, TTotal::Sum, nullptr, kMoney},
        {"Withholding", 488, 69, R, R, "Withholding", kWhole, TTotal::Header, "Withholding", kWhole},
        {"Over/Under ", 560, 62, R, R, "Shortage", kOverUnder, TTotal::Header, "Shortages", kOverUnder},
        // The column's own total: page 2's "Deposits" line is what the bank
        // credited, which is another figure.
        {"Deposit", 624, 81, R, R, "Deposit", "", TTotal::Sum, nullptr, kCents},
    },
};

// New Schedule A: landscape and 950 wide, with its header blocks moved right to match. Entrance,
// Gross Sales and Payouts still take their totals from the report header; the other money columns
// sum the printed rows.
const TScheduleShape kNewScheduleA = {
    "Schedule A", "Cash Accounting Schedule", 950, QPageLayout::Landscape, {104, 581, 566, 815, 797},
    kColumnHeaderHeight, &TData::CashQuery, true,
    {
        {"Session Date", 0, 65, L, L, "SessionDate", "mm/dd DDD", TTotal::None, nullptr, nullptr},
        {"Players", 72, 49, R, R, "PlayerCount", kWhole, TTotal::Players, nullptr, nullptr},
        {"Entrance", 126, 81, R, R, "EntranceFees", kWhole, TTotal::Header, "EntranceFees", kMoney},
        {"Paper Sales ", 209, 81, R, R, "PaperSales", kMoney, TTotal::Sum, nullptr, kMoney},
        {"TED Sales", 291, 81, R, R, "TEDSales", kMoney, TTotal::Sum, nullptr, kMoney},
        {"Gross Sales", 375, 81, R, R, "GrossSales", kMoney, TTotal::Header, "GrossSales", kMoney},
        {"Payouts", 458, 81, R, R, "PrizePayout", kMoney, TTotal::Header, "Payouts", kMoney},
        // What the grid shows under "Net Profit": the profit, or the loss in
        // parentheses, so that the column adds up to its total.
        {"Net Profit", 542, 81, R, R, "ProfitLossCalc", kMoney, TTotal::Sum, nullptr, kMoney},
        {"Withholding", 624, 81, R, R, "Withholding", kMoney, TTotal::Sum, nullptr, kMoney},
        {"Deposit", 704, 81, R, R, "Deposit", kMoney, TTotal::Sum, nullptr, kMoney},
        {"Cash/Checks", 786, 81, R, R, "CashDeposit", kMoney, TTotal::Sum, nullptr, kMoney},
        {"Credit Cards", 867, 81, R, R, "CreditDeposit", kMoney, TTotal::Sum, nullptr, kMoney},
    },
};

// Schedule C sums only its Total Value column and prints no sessions line.
const TScheduleShape kScheduleC = {
    "Schedule C", "Bingo Paper Inventory Schedule", 710, QPageLayout::Portrait, {104, 440, 432, 568, 560},
    kColumnHeaderHeight, &TData::InvQuery, false,
    {
        {"Faces Per Sheet \"ON\"", 0, 110, R, R, "FacesOn", kWhole, TTotal::None, nullptr, nullptr},
        {"Sheets Per Pack \"UP\"", 120, 110, R, R, "FacesUp", kWhole, TTotal::None, nullptr, nullptr},
        {"Serial Number", 236, 110, R, R, "Serial", "", TTotal::None, nullptr, nullptr},
        {"Number of Sheets", 352, 110, R, R, "SheetCount", kWhole, TTotal::None, nullptr, nullptr},
        {"Face Value of Sheet", 474, 110, R, R, "SheetValue", kCents, TTotal::None, nullptr, nullptr},
        {"Total Value", 590, 110, R, R, "TotalValue", kCents, TTotal::Sum, nullptr, kCents},
    },
};

// The two long captions of Schedule D are broken onto two lines where they
// fit their columns; one-line captions sit on the lower line.
const TScheduleShape kScheduleD = {
    "Schedule D", "Prize Withholding Schedule", 710, QPageLayout::Portrait, {104, 440, 432, 568, 560}, 38,
    &TData::PrizeQuery, false,
    {
        {"Session Date", 2, 79, L, L, "SessionDate", "mm/dd DDD", TTotal::None, nullptr, nullptr},
        {"Winner's Name", 87, 210, L, L, "WinnerName", "", TTotal::None, nullptr, nullptr},
        {"Last Four\nDigits of SSN", 303, 65, L, L, "WinnerSSN", "", TTotal::None, nullptr, nullptr},
        {"Amount Won", 374, 110, R, R, "Amount", kCents, TTotal::Sum, nullptr, kCents},
        {"Amount Withheld", 490, 110, R, R, "Withholding", kCents, TTotal::Sum, nullptr, kCents},
        {"Date Submitted\nto QUELM", 610, 90, R, L, "DateSubmitted", "mm/dd/yyyy", TTotal::None, nullptr, nullptr},
    },
};

} // namespace

void TPrtScheduleForm::Build(const TScheduleShape& shape)
{
    // Picks the shape's dataset out of the data module through the member pointer. For example,
    // &TData::CashQuery gives data_.CashQuery.
    SetDetailSet(data_.*shape.DataSet);
    ColumnHeader.Height = shape.ColumnHeaderHeight;
    ColumnHeader.AddHRule(0, shape.ColumnHeaderHeight - 1, BandWidth);
    // Any column header taller than the usual 19 counts as two-line; of the shapes here, only
    // Schedule D's 38 is.
    const bool tall = shape.ColumnHeaderHeight > kColumnHeaderHeight;
    for (const TColumnShape& c : shape.Columns) {
        const QString caption = QString::fromUtf8(c.Caption);
        // In a 19-high header the caption box starts at y 3 and is 15 high. In a tall header, a
        // caption holding a line break gets y 5 and 30 high for both lines, and a one-line caption
        // gets y 20 and 15 high.
        QRect captionBox(c.Left, 3, c.Width, shape.ColumnHeaderHeight - 4);
        if (tall)
            captionBox = caption.contains('\n') ? QRect(c.Left, 5, c.Width, 30) : QRect(c.Left, 20, c.Width, 15);
        TBandItem& title = ColumnHeader.AddLabel(caption, captionBox, kCaptionFont, c.CaptionAlign);
        // Only captions that hold a line break are wrapped.
        title.WordWrap = caption.contains('\n');
        Detail.AddValue(DetailText(c.Field, c.Mask), QRect(c.Left, 3, c.Width, kDetailHeight - 4), kDetailFont,
                        c.ValueAlign);
        switch (c.Total) {
        case TTotal::None:
            break;
        case TTotal::Players:
            // The players total is the data module's TotPlayers, not a sum of the printed rows.
            AddTotal(c.Left, c.Width, [this] { return FormatFloat(",#", double(data_.TotPlayers)); }, "QRDBText21");
            break;
        case TTotal::Sum:
            // SumText registers the column's field in sums_, so the detail hook adds it up on
            // every print from then on.
            AddTotal(c.Left, c.Width, SumText(c.Field, c.TotalMask));
            break;
        case TTotal::Header:
            // A Header total reads TotalSource from the report header query; for example, the
            // Payouts column shows the header's "Payouts".
            AddTotal(c.Left, c.Width, HeaderText(c.TotalSource, c.TotalMask));
            break;
        }
    }
    // Both Schedule A shapes print this line. The count is data_.TotRows, read when the line
    // prints.
    if (shape.SessionsLine) {
        TBandItem& sessions = Summary.AddLabel(kSessionsPlayed, QRect(0, 30, 281, 18), Arial(12));
        sessions.Name = "QRLabel20";
        sessions.OnPrint = [this](TBandItem&, QString& text) { text = kSessionsPlayed + QString::number(data_.TotRows); };
    }
}

TPrtScheduleAForm::TPrtScheduleAForm(TData& data) : TPrtScheduleForm(data, kOldScheduleA) {}

TPrtScheduleANewForm::TPrtScheduleANewForm(TData& data) : TPrtScheduleForm(data, kNewScheduleA) {}

TPrtScheduleCForm::TPrtScheduleCForm(TData& data) : TPrtScheduleForm(data, kScheduleC) {}

TPrtScheduleDForm::TPrtScheduleDForm(TData& data) : TPrtScheduleForm(data, kScheduleD) {}

// The forms print in the order pushed here. Each is built on the same data module and binds its
// own dataset.
std::vector<std::unique_ptr<TPrtScheduleForm>> SchedulesFor(TData& data, bool newLayout)
{
    std::vector<std::unique_ptr<TPrtScheduleForm>> forms;
    if (!newLayout) {
        forms.push_back(std::make_unique<TPrtScheduleAForm>(data));
    } else {
        forms.push_back(std::make_unique<TPrtScheduleANewForm>(data));
        forms.push_back(std::make_unique<TPrtScheduleCForm>(data));
        forms.push_back(std::make_unique<TPrtScheduleDForm>(data));
    }
    return forms;
}

} // namespace pm
