#include "print/schedules.h"

#include "components/formatting.h"
#include "data/datamodule.h"

namespace pm {

namespace {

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

TPrtScheduleForm::TPrtScheduleForm(TData& data, const QString& letter, const QString& title, int bandWidth,
                                   QPageLayout::Orientation orientation, HeaderBlocks blocks)
    : data_(data)
{
    ReportTitle = title;
    BandWidth = bandWidth;
    Orientation = orientation;
    BuildHeaderBand(PageHeader, false, letter, title, blocks);
    BuildHeaderBand(Title, true, letter, title, blocks);

    ColumnHeader.Height = kColumnHeaderHeight;
    ColumnHeader.AddHRule(0, kColumnHeaderHeight - 1, bandWidth);
    Detail.Height = kDetailHeight;
    Detail.AddHRule(0, kDetailHeight - 1, bandWidth);
    Detail.BeforePrint = [this](TBand&, bool&) {
        for (auto& [field, sum] : sums_) {
            const TField& f = detail_->FieldByName(field);
            if (!f.IsNull()) sum += f.AsCurrency();
        }
    };

    Summary.Height = kSummaryHeight;
    Summary.AddHRule(0, 0, bandWidth);
    Summary.AddLabel("TOTALS", QRect(0, 4, 0, 0), Arial(12, true));
    Summary.AddHRule(0, 22, bandWidth, 3);

    BeforePrint = [this] {
        for (auto& entry : sums_) entry.second = Currency();
    };
}

void TPrtScheduleForm::BuildHeaderBand(TBand& band, bool title, const QString& letter, const QString& titleText,
                                       HeaderBlocks b)
{
    band.Height = title ? kTitleHeight : kHeaderHeight;
    band.AddLabel(letter, QRect(0, 6, 0, 0), Arial(12, true));
    if (title) {
        band.AddLabel(kFormMark, QRect(0, 30, 0, 0), Arial(12));
    } else {
        TBandItem& page = band.AddPageNumber(QRect(0, 30, 0, 0), Arial(12));
        page.Name = "QRSysData1";
        page.OnPrint = [](TBandItem&, QString& text) { text = "Page: " + text; };
    }

    const int nameLeft = b.FirstRule + 12;
    if (title) band.AddLabel(titleText, QRect(nameLeft, 4, 0, 0), Arial(15, true));
    else band.AddLabel("Name of Organization", QRect(nameLeft, 6, 0, 0), kCaptionFont);
    band.AddValue([this] { return FieldText(data_.OrgQuery.FieldByName("FullName")); }, QRect(nameLeft, 30, 0, 0),
                  kBlockValueFont);
    band.AddLabel("File Number", QRect(b.FileNumberLeft, 6, 0, 0), kCaptionFont);
    band.AddValue([this] { return FieldText(data_.OrgQuery.FieldByName("FileNumber")); },
                  QRect(b.FileNumberLeft, 30, 0, 0), kBlockValueFont);
    band.AddLabel("For the quarter ending:", QRect(b.QuarterLeft, 6, 0, 0), kCaptionFont);
    band.AddValue([this] { return FieldText(data_.QRQuery.FieldByName("Period"), "mm-dd-yyyy"); },
                  QRect(b.QuarterLeft, 30, 0, 0), kBlockValueFont);

    const int ruleBottom = band.Height - 8;
    for (int x : {b.FirstRule, b.SecondRule, b.ThirdRule}) band.AddVRule(x, 2, ruleBottom - 2);
    band.AddHRule(0, ruleBottom, BandWidth, 3);
}

void TPrtScheduleForm::SetDetailSet(TDataSet& ds)
{
    detail_ = &ds;
    SetDataSet(&ds);
}

void TPrtScheduleForm::AddColumn(const QString& caption, int left, int width, Qt::Alignment align,
                                 std::function<QString()> value)
{
    ColumnHeader.AddLabel(caption, QRect(left, 3, width, kColumnHeaderHeight - 4), kCaptionFont, align);
    Detail.AddValue(std::move(value), QRect(left, 3, width, kDetailHeight - 4), kDetailFont, align);
}

std::function<QString()> TPrtScheduleForm::DetailText(const QString& field, const QString& mask) const
{
    return [this, field, mask] { return FieldText(detail_->FieldByName(field), mask); };
}

std::function<QString()> TPrtScheduleForm::HeaderText(const QString& field, const QString& mask) const
{
    return [this, field, mask] { return FieldText(data_.QRQuery.FieldByName(field), mask); };
}

std::function<QString()> TPrtScheduleForm::SumText(const QString& field, const QString& mask)
{
    const size_t index = sums_.size();
    sums_.emplace_back(field, Currency());
    return [this, index, mask] { return FormatCurr(mask, sums_[index].second); };
}

void TPrtScheduleForm::AddTotal(int left, int width, std::function<QString()> value, const QString& name)
{
    TBandItem& item = Summary.AddValue(std::move(value), QRect(left, 4, width, 16), kDetailFont, Qt::AlignRight);
    item.Name = name;
}

// The players total and the number of sessions come from the data module's
// running totals.
static void AddScheduleATotals(TPrtScheduleForm& form, TBand& summary)
{
    TData& data = form.Data();
    TBandItem* players = summary.Find("QRDBText21");
    players->OnPrint = [&data](TBandItem&, QString& text) { text = FormatFloat(",#", double(data.TotPlayers)); };
    TBandItem& sessions = summary.AddLabel(kSessionsPlayed, QRect(0, 30, 281, 18), Arial(12));
    sessions.Name = "QRLabel20";
    sessions.OnPrint = [&data](TBandItem&, QString& text) { text = kSessionsPlayed + QString::number(data.TotRows); };
}

// ------------------------------------------------------------ Schedule A

TPrtScheduleAForm::TPrtScheduleAForm(TData& data)
    : TPrtScheduleForm(data, "Schedule A", "Cash Accounting Schedule", 710, QPageLayout::Portrait,
                       {104, 440, 432, 568, 560})
{
    SetDetailSet(data.CashQuery);
    const auto L = Qt::AlignLeft, R = Qt::AlignRight;
    const QString whole = ",#";
    const QString loss = ",#;(,#)";
    const QString overUnder = ",#.## ;(,#.##); ";
    AddColumn("Session Date", 0, 65, L, DetailText("SessionDate", "mm/dd DDD"));
    AddColumn("Players", 72, 49, R, DetailText("PlayerCount", whole));
    AddColumn("Entrance", 128, 69, R, DetailText("EntranceFees", whole));
    AddColumn("Gross Sales", 200, 69, R, DetailText("GrossSales", whole));
    AddColumn("Payouts", 272, 69, R, DetailText("PrizePayout", whole));
    AddColumn("Net Profit", 344, 69, R, DetailText("NetProfit", whole));
    AddColumn("Net Loss", 416, 69, R, DetailText("NetLoss", loss));
    AddColumn("Withholding", 488, 69, R, DetailText("Withholding", whole));
    AddColumn("Over/Under ", 560, 62, R, DetailText("Shortage", overUnder));
    AddColumn("Deposit", 624, 81, R, DetailText("Deposit"));

    AddTotal(72, 49, nullptr, "QRDBText21");
    AddTotal(128, 69, HeaderText("EntranceFees", whole));
    AddTotal(200, 69, HeaderText("GrossSales", whole));
    AddTotal(272, 69, HeaderText("Payouts", whole));
    AddTotal(344, 69, SumText("NetProfit", whole));
    AddTotal(416, 69, SumText("NetLoss", loss));
    AddTotal(488, 69, HeaderText("Withholding", whole));
    AddTotal(560, 62, HeaderText("Shortages", overUnder));
    AddTotal(624, 81, HeaderText("Deposits", ",#.00"));
    AddScheduleATotals(*this, Summary);
}

TPrtScheduleANewForm::TPrtScheduleANewForm(TData& data)
    : TPrtScheduleForm(data, "Schedule A", "Cash Accounting Schedule", 950, QPageLayout::Landscape,
                       {104, 581, 566, 815, 797})
{
    SetDetailSet(data.CashQuery);
    const auto L = Qt::AlignLeft, R = Qt::AlignRight;
    const QString money = ",#;(,#)";
    AddColumn("Session Date", 0, 65, L, DetailText("SessionDate", "mm/dd DDD"));
    AddColumn("Players", 72, 49, R, DetailText("PlayerCount", ",#"));
    AddColumn("Entrance", 126, 81, R, DetailText("EntranceFees", ",#"));
    AddColumn("Paper Sales ", 209, 81, R, DetailText("PaperSales", money));
    AddColumn("TED Sales", 291, 81, R, DetailText("TEDSales", money));
    AddColumn("Gross Sales", 375, 81, R, DetailText("GrossSales", money));
    AddColumn("Payouts", 458, 81, R, DetailText("PrizePayout", money));
    AddColumn("Net Profit", 542, 81, R, DetailText("NetProfit", money));
    AddColumn("Withholding", 624, 81, R, DetailText("Withholding", money));
    AddColumn("Deposit", 704, 81, R, DetailText("Deposit", money));
    AddColumn("Cash/Checks", 786, 81, R, DetailText("CashDeposit", money));
    AddColumn("Credit Cards", 867, 81, R, DetailText("CreditDeposit", money));

    AddTotal(72, 49, nullptr, "QRDBText21");
    AddTotal(126, 81, HeaderText("EntranceFees", money));
    AddTotal(209, 81, SumText("PaperSales", money));
    AddTotal(291, 81, SumText("TEDSales", money));
    AddTotal(375, 81, HeaderText("GrossSales", money));
    AddTotal(458, 81, HeaderText("Payouts", money));
    AddTotal(542, 81, HeaderText("GrossProceeds", money));
    AddTotal(624, 81, SumText("Withholding", money));
    AddTotal(704, 81, SumText("Deposit", money));
    AddTotal(786, 81, SumText("CashDeposit", money));
    AddTotal(867, 81, SumText("CreditDeposit", money));
    AddScheduleATotals(*this, Summary);
}

// ------------------------------------------------------------ Schedule C

TPrtScheduleCForm::TPrtScheduleCForm(TData& data)
    : TPrtScheduleForm(data, "Schedule C", "Bingo Paper Inventory Schedule", 710, QPageLayout::Portrait,
                       {104, 440, 432, 568, 560})
{
    SetDetailSet(data.InvQuery);
    const auto R = Qt::AlignRight;
    AddColumn("Faces Per Sheet \"ON\"", 0, 110, R, DetailText("FacesOn", ",#"));
    AddColumn("Sheets Per Pack \"UP\"", 120, 110, R, DetailText("FacesUp", ",#"));
    AddColumn("Serial Number", 236, 110, R, DetailText("Serial"));
    AddColumn("Number of Sheets", 352, 110, R, DetailText("SheetCount", ",#"));
    AddColumn("Face Value of Sheet", 474, 110, R, DetailText("SheetValue", ",#.00"));
    AddColumn("Total Value", 590, 110, R, DetailText("TotalValue", ",#.00"));
    AddTotal(590, 110, SumText("TotalValue", ",#.00"));
}

// ------------------------------------------------------------ Schedule D

TPrtScheduleDForm::TPrtScheduleDForm(TData& data)
    : TPrtScheduleForm(data, "Schedule D", "Prize Withholding Schedule", 710, QPageLayout::Portrait,
                       {104, 440, 432, 568, 560})
{
    SetDetailSet(data.PrizeQuery);
    const int headerHeight = 38;
    ColumnHeader.Height = headerHeight;
    ColumnHeader.Items.clear();
    ColumnHeader.AddHRule(0, headerHeight - 1, BandWidth);

    const auto L = Qt::AlignLeft, R = Qt::AlignRight;
    // The two long captions are broken onto two lines where they fit their
    // columns; one-line captions sit on the lower line.
    auto column = [&](const QString& caption, int left, int width, Qt::Alignment captionAlign,
                      Qt::Alignment valueAlign, std::function<QString()> value) {
        const bool twoLines = caption.contains('\n');
        ColumnHeader.AddLabel(caption, QRect(left, twoLines ? 5 : 20, width, twoLines ? 30 : 15), kCaptionFont,
                              captionAlign);
        Detail.AddValue(std::move(value), QRect(left, 3, width, kDetailHeight - 4), kDetailFont, valueAlign);
    };
    column("Session Date", 2, 79, L, L, DetailText("SessionDate", "mm/dd DDD"));
    column("Winner's Name", 87, 210, L, L, DetailText("WinnerName"));
    column("Last Four\nDigits of SSN", 303, 65, L, L, DetailText("WinnerSSN"));
    column("Amount Won", 374, 110, R, R, DetailText("Amount", ",#.00"));
    column("Amount Withheld", 490, 110, R, R, DetailText("Withholding", ",#.00"));
    column("Date Submitted\nto QUELM", 610, 90, R, L, DetailText("DateSubmitted", "mm/dd/yyyy"));

    AddTotal(374, 110, SumText("Amount", ",#.00"));
    AddTotal(490, 110, SumText("Withholding", ",#.00"));
}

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
