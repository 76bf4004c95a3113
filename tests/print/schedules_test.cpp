// The printed Schedules A (both layouts), C and D, printed to PDF from an
// open report and read back with pdftotext.
#include "printtest.h"

#include "print/schedules.h"

using namespace pm;
using namespace pm::test;

namespace {

// Fixture for the schedule tests: each test fills the report's queries, prints one form to its own
// PDF in dir and checks words by their position on the page. SetUp adds the organization whose
// name and file number, "0012345", the tests later expect to see in the printed headers.
class Schedules : public ReportFixture {
protected:
    void SetUp() override
    {
        // The base fixture's SetUp runs before AddOrganization, so the organization is added on
        // top of whatever the base prepared.
        ReportFixture::SetUp();
        AddOrganization("0012345", "Velland Bingo Club");
    }
    // Prints a schedule to a PDF of its own and reads it back.
    PdfWords Print(TPrtScheduleForm& form, const QString& name)
    {
        // The PDF is named after the caller's name inside dir, so every Print in one test needs a
        // distinct name or it overwrites the earlier file.
        const QString pdf = dir.filePath(name + ".pdf");
        // A failed print is only a non-fatal expectation, so the file is still read back and the
        // later checks report what is missing.
        EXPECT_TRUE(form.PrintToPdf(pdf));
        // PdfText takes a path rather than the words, so the last file printed is remembered for
        // the whole-text checks.
        lastPdf = pdf;
        return ReadPdfWords(pdf);
    }
    // The vertical middle of the line on which a word stands.
    static double Line(const PdfWords& w, const QString& text, int page = 1)
    {
        // A missing word fails the test with the word in the message. The function then returns
        // -100, a height above the page, so a following Strip finds nothing instead of
        // dereferencing null.
        const PdfWord* word = w.Find(text, page);
        EXPECT_TRUE(word) << text.toStdString();
        return word ? word->box.center().y() : -100;
    }
    static QString Strip(const PdfWords& w, int page, double y, double left, double right)
    {
        // Words whose position lies within 5 of y, from left to right, are joined by single
        // spaces. For example, y = 300 takes the strip 295..305. A blank cell gives an empty
        // string.
        return w.InStrip(page, y - 5, y + 5, left, right).join(' ');
    }
    void AddSession(TDateTime date, int players, const char* fees, const char* paper, const char* prizes,
                    const char* withheld, const char* shortage)
    {
        // Every amount is passed as text and the date as a double. Fields not listed here, such as
        // the new layout's TEDSales or deposits, are left unset on these rows.
        AddRow(data->CashQuery, {{"SessionDate", double(date)}, {"PlayerCount", players}, {"EntranceFees", fees},
                                 {"PaperSales", paper}, {"PrizePayout", prizes}, {"Withholding", withheld},
                                 {"Shortage", shortage}});
    }
    // The path of the most recent PDF written by Print.
    QString lastPdf;
};

// Column bounds below are offsets from this edge; for example, the players column kLeft + 72 ..
// kLeft + 121 spans 125..174.
constexpr double kLeft = 53;   // (816 - 710) / 2: the portrait bands are centred on Letter paper

TEST_F(Schedules, EmptyScheduleAPrintsItsHeadersTotalsAndNoPlayersTotal)
{
    // The tests pair false with the old portrait Schedule A and true with the new landscape one.
    OpenReport(Date(2010, 6, 30), false);
    // Totals are computed after all rows are in place and before the form is built, as in every
    // Schedule A test here; with no rows there is nothing to add.
    data->CalcCashTotals();
    TPrtScheduleAForm form(*data);
    const PdfWords w = Print(form, "emptyA");

    // One Letter portrait page of 816 by 1056 at 96 per inch.
    ASSERT_EQ(w.pages.size(), 1u);
    EXPECT_NEAR(w.pages[0].size.width(), 816, 1);
    EXPECT_NEAR(w.pages[0].size.height(), 1056, 1);
    const QString text = PdfText(lastPdf);
    for (const char* expected : {"Schedule A", "Page: 1", "Form QF-7", "Cash Accounting Schedule",
                                 "Name of Organization", "Velland Bingo Club", "File Number", "0012345",
                                 "For the quarter ending:", "06-30-2010", "Session Date", "Over/Under", "TOTALS",
                                 "Total Number of Sessions Played = 0"})
        EXPECT_TRUE(text.contains(expected)) << expected;
    // The page header and the title each carry the organization block.
    EXPECT_EQ(w.Count("0012345"), 2);

    const double totals = Line(w, "TOTALS");
    // With no sessions the players total is left blank rather than printed as 0.
    EXPECT_EQ(Strip(w, 1, totals, kLeft + 72, kLeft + 121), "") << "players total";
    // Session date captions start at the band's left edge.
    EXPECT_NEAR(w.Find("Session")->box.left(), kLeft, 1.5);
}

TEST_F(Schedules, OldScheduleAPrintsWholeDollarsLossesInParenthesesAndBlankZeroShortage)
{
    OpenReport(Date(2010, 6, 30), false);
    SetHeader({{"EntranceFees", "100.40"}, {"GrossSales", "2500.60"}, {"Payouts", "2141"},
               {"Withholding", "20"}, {"Shortages", "0"}, {"Deposits", "1234.5"}});
    // Friday 04/02/2010: 1,000.60 + 100.40 - 1,141.00 loses 40.
    AddSession(Date(2010, 4, 2), 120, "100.40", "1000.60", "1141", "20", "0");
    // Saturday: 1,500 paper less 1,000 prizes gives a 500 profit, and the 5.25 shortage prints
    // with its cents. The deposit is then 500 + 0 withheld + 5.25 = 505.25.
    AddSession(Date(2010, 4, 3), 80, "0", "1500", "1000", "0", "5.25");
    // A profit of 10, and a shortage of -3 that prints as (3). The deposit is 10 + 0 - 3 = 7.00.
    AddSession(Date(2010, 4, 9), 60, "0", "10", "0", "0", "-3");
    data->CalcCashTotals();
    TPrtScheduleAForm form(*data);
    const PdfWords w = Print(form, "oldA");

    struct Row {
        const char* date;
        const char* day;
        const char* players;
        const char* entrance;
        const char* netProfit;
        const char* netLoss;
        const char* overUnder;
        const char* deposit;
    };
    // Expected cells by column: amounts print in whole dollars, so the entrance fee of 100.40
    // becomes 100. A zero amount prints blank, and only the over/under and deposit columns keep
    // their cents. The first row's deposit of 20.00 is its withholding alone, since that row lost
    // 40.
    const Row rows[] = {
        {"04/02", "Fri", "120", "100", "", "(40)", "", "20.00"},
        {"04/03", "Sat", "80", "", "500", "", "5.25", "505.25"},
        {"04/09", "Fri", "60", "", "10", "", "(3)", "7.00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.date);
        // Each row is found by its date, then cut into column strips at that height.
        const double y = Line(w, r.date);
        // The date and its three-letter day share the date column.
        EXPECT_EQ(Strip(w, 1, y, kLeft, kLeft + 66), QString(r.date) + " " + r.day);
        EXPECT_EQ(Strip(w, 1, y, kLeft + 72, kLeft + 121), r.players);
        EXPECT_EQ(Strip(w, 1, y, kLeft + 128, kLeft + 197), r.entrance);
        EXPECT_EQ(Strip(w, 1, y, kLeft + 344, kLeft + 413), r.netProfit);
        EXPECT_EQ(Strip(w, 1, y, kLeft + 416, kLeft + 485), r.netLoss);
        EXPECT_EQ(Strip(w, 1, y, kLeft + 560, kLeft + 622), r.overUnder);
        EXPECT_EQ(Strip(w, 1, y, kLeft + 624, kLeft + 705), r.deposit);
    }
    // Amounts end at their column's right edge.
    EXPECT_NEAR(w.Find("(40)")->box.right(), kLeft + 485, 2);

    // Players (260 = 120 + 80 + 60), profit (510 = 500 + 10) and loss come from the rows. Entrance
    // and gross sales come from SetHeader and are rounded to whole dollars: 100.40 gives 100 and
    // 2,500.60 gives 2,501. Over/under is blank even though the rows' shortages come to 5.25 - 3 =
    // 2.25. The deposits add up as 20.00 + 505.25 + 7.00.
    const double totals = Line(w, "TOTALS");
    EXPECT_EQ(Strip(w, 1, totals, kLeft + 72, kLeft + 121), "260");       // TotPlayers
    EXPECT_EQ(Strip(w, 1, totals, kLeft + 128, kLeft + 197), "100");      // header, whole dollars
    EXPECT_EQ(Strip(w, 1, totals, kLeft + 200, kLeft + 269), "2,501");
    EXPECT_EQ(Strip(w, 1, totals, kLeft + 344, kLeft + 413), "510");      // sum of the rows
    EXPECT_EQ(Strip(w, 1, totals, kLeft + 416, kLeft + 485), "(40)");
    EXPECT_EQ(Strip(w, 1, totals, kLeft + 560, kLeft + 622), "");         // zero shortages: one blank
    // The deposits of the rows add up to their total; page 2's "Deposits"
    // (what the bank credited) is another figure.
    EXPECT_EQ(Strip(w, 1, totals, kLeft + 624, kLeft + 705), "532.25");
    // This count of sessions is the number of rows.
    EXPECT_TRUE(PdfText(lastPdf).contains("Total Number of Sessions Played = 3"));
}

TEST_F(Schedules, NewScheduleAIsLandscapeWithItsBlocksAndSums)
{
    // The new layout is chosen by the true flag and is printed by TPrtScheduleANewForm.
    OpenReport(Date(2010, 9, 30), true);
    SetHeader({{"EntranceFees", "50"}, {"GrossSales", "2250"}, {"Payouts", "1900"}, {"GrossProceeds", "400"}});
    AddRow(data->CashQuery, {{"SessionDate", double(Date(2010, 7, 2))}, {"PlayerCount", 50}, {"EntranceFees", "50"},
                             {"PaperSales", "1000"}, {"TEDSales", "250"}, {"PrizePayout", "900"},
                             {"Withholding", "20"}, {"CashDeposit", "300"}, {"CreditDeposit", "100"}});
    // The second session has no entrance fee, TED sales, withholding or credit deposit, so its
    // credit deposit adds nothing to the credit total.
    AddRow(data->CashQuery, {{"SessionDate", double(Date(2010, 7, 3))}, {"PlayerCount", 40},
                             {"PaperSales", "1000"}, {"PrizePayout", "1000"}, {"CashDeposit", "1234.5"}});
    data->CalcCashTotals();
    TPrtScheduleANewForm form(*data);
    const PdfWords w = Print(form, "newA");

    ASSERT_EQ(w.pages.size(), 1u);
    // Landscape Letter: the width and height are swapped compared with the old layout.
    EXPECT_NEAR(w.pages[0].size.width(), 1056, 1);
    EXPECT_NEAR(w.pages[0].size.height(), 816, 1);
    // The landscape band is 950 wide and centred on the page, so (1056 - 950) / 2 = 53, the same
    // left edge as the portrait kLeft.
    const double left = (1056 - 950) / 2.0;
    EXPECT_NEAR(w.Find("File", 1)->box.left(), left + 581, 1.5);
    EXPECT_NEAR(w.Find("For", 1)->box.left(), left + 815, 1.5);

    const double y = Line(w, "07/02");
    // First row: 1,000 paper and 250 TED sales, whose sum 1,250 prints in the next column.
    EXPECT_EQ(Strip(w, 1, y, left + 209, left + 290), "1,000");
    EXPECT_EQ(Strip(w, 1, y, left + 291, left + 372), "250");
    EXPECT_EQ(Strip(w, 1, y, left + 375, left + 456), "1,250");
    EXPECT_EQ(Strip(w, 1, y, left + 704, left + 785), "400");
    const double totals = Line(w, "TOTALS");
    // Players 50 + 40 = 90, and paper sales 1,000 + 1,000 = 2,000.
    EXPECT_EQ(Strip(w, 1, totals, left + 72, left + 121), "90");
    EXPECT_EQ(Strip(w, 1, totals, left + 209, left + 290), "2,000");
    EXPECT_EQ(Strip(w, 1, totals, left + 542, left + 623), "400");      // header GrossProceeds
    EXPECT_EQ(Strip(w, 1, totals, left + 786, left + 867), "1,535");    // 300 + 1,234.50, whole
    // Only the first session has a credit deposit, so the credit total is its 100.
    EXPECT_EQ(Strip(w, 1, totals, left + 867, left + 948), "100");
}

TEST_F(Schedules, ScheduleCAndDPrintTheirRowsAndSums)
{
    OpenReport(Date(2011, 3, 31), true);
    // Inventory: 250 sheets at 0.35 are worth 87.50, and 4,000 sheets at 1 are worth 4,000.
    // Together they make the 4,087.50 total checked below.
    AddRow(data->InvQuery, {{"FacesOn", 3}, {"FacesUp", 6}, {"Serial", "A-100"}, {"SheetCount", 250},
                            {"SheetValue", "0.35"}});
    AddRow(data->InvQuery, {{"FacesOn", 1}, {"FacesUp", 1}, {"Serial", "B7"}, {"SheetCount", 4000},
                            {"SheetValue", "1"}});
    AddRow(data->PrizeQuery, {{"SessionDate", double(Date(2011, 1, 7))}, {"WinnerName", "Ada Lindqvist"},
                              {"WinnerSSN", "1234"}, {"Amount", "1500"}, {"Withholding", "75"},
                              {"DateSubmitted", double(Date(2011, 1, 10))}});
    // The second prize has no DateSubmitted, so its submitted column is expected blank.
    AddRow(data->PrizeQuery, {{"SessionDate", double(Date(2011, 2, 4))}, {"WinnerName", "Bo Hart"},
                              {"WinnerSSN", "9876"}, {"Amount", "1250.5"}, {"Withholding", "62.53"}});

    TPrtScheduleCForm c(*data);
    const PdfWords wc = Print(c, "C");
    const QString textC = PdfText(lastPdf);
    for (const char* expected : {"Schedule C", "Bingo Paper Inventory Schedule", "Faces Per Sheet \"ON\"",
                                 "Sheets Per Pack \"UP\"", "Face Value of Sheet"})
        EXPECT_TRUE(textC.contains(expected)) << expected;
    const double row1 = Line(wc, "A-100");
    EXPECT_NEAR(wc.Find("A-100")->box.right(), kLeft + 346, 2);   // serial numbers right-aligned
    // The face value prints without a leading zero.
    EXPECT_EQ(Strip(wc, 1, row1, kLeft + 474, kLeft + 584), ".35");
    EXPECT_EQ(Strip(wc, 1, row1, kLeft + 590, kLeft + 700), "87.50");
    EXPECT_EQ(Strip(wc, 1, Line(wc, "TOTALS"), kLeft + 590, kLeft + 700), "4,087.50");

    TPrtScheduleDForm d(*data);
    const PdfWords wd = Print(d, "D");
    const QString textD = PdfText(lastPdf);
    EXPECT_TRUE(textD.contains("Prize Withholding Schedule"));
    EXPECT_TRUE(textD.contains("Schedule D"));
    // The long captions wrap onto a second line.
    EXPECT_GT(Line(wd, "SSN"), Line(wd, "Last") + 8);
    EXPECT_GT(Line(wd, "QUELM"), Line(wd, "Submitted") + 8);
    const double first = Line(wd, "Lindqvist");
    EXPECT_EQ(Strip(wd, 1, first, kLeft + 2, kLeft + 81), "01/07 Fri");
    // Prize totals: 1,500 + 1,250.50 = 2,750.50 in amounts, and 75 + 62.53 = 137.53 withheld.
    EXPECT_EQ(Strip(wd, 1, first, kLeft + 374, kLeft + 484), "1,500.00");
    EXPECT_EQ(Strip(wd, 1, first, kLeft + 610, kLeft + 700), "01/10/2011");
    EXPECT_EQ(Strip(wd, 1, Line(wd, "Hart"), kLeft + 610, kLeft + 700), "");   // not submitted yet
    const double totals = Line(wd, "TOTALS");
    EXPECT_EQ(Strip(wd, 1, totals, kLeft + 374, kLeft + 484), "2,750.50");
    EXPECT_EQ(Strip(wd, 1, totals, kLeft + 490, kLeft + 600), "137.53");
}

TEST_F(Schedules, ALongScheduleRepeatsItsHeadersOnEveryPageAndSumsOnce)
{
    OpenReport(Date(2010, 6, 30), false);
    TDateTime day = Date(2010, 4, 1);
    // Dates wrap after 90 days, so the 100 rows cover 90 dates and the first ten dates appear
    // twice.
    for (int i = 0; i < 100; ++i) AddSession(day + i % 90, 10 + i, "0", "100", "50", "0", "0");
    data->CalcCashTotals();
    TPrtScheduleAForm form(*data);
    const PdfWords w = Print(form, "longA");

    // 100 rows plus the headers fill exactly three portrait pages.
    ASSERT_EQ(w.pages.size(), 3u);
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(w.Find(QString::number(page), page)) << "page number";
        EXPECT_TRUE(w.Find("Session", page)) << "column header";
        EXPECT_TRUE(w.Find("Organization", page)) << "page header";
    }
    // The title block, with "QF-7", prints on the first page only. The totals line prints once,
    // and it is on the last page.
    EXPECT_EQ(w.Count("QF-7"), 1);
    EXPECT_EQ(w.Count("TOTALS"), 1);
    EXPECT_TRUE(w.Find("TOTALS", 3));
    // Every detail row prints one weekday abbreviation, so the seven counts sum to the 100 rows,
    // each printed once.
    EXPECT_EQ(w.Count("Fri") + w.Count("Sat") + w.Count("Sun") + w.Count("Mon") + w.Count("Tue")
                  + w.Count("Wed") + w.Count("Thu"),
              100);
    EXPECT_TRUE(PdfText(lastPdf).contains("Total Number of Sessions Played = 100"));
    // Printing leaves the dataset where it was.
    EXPECT_FALSE(data->CashQuery.ControlsDisabled());
}

// ------------------------------------------------------------ amounts at the limit

// Amounts at the entry limit (999,999,999.99 either way), and the totals of
// a thousand such rows, read back whole from every money column: a text too
// wide for its column prints narrower or smaller, never cut.
class AmountsAtTheLimit : public Schedules {
protected:
    // One money column to check: its span, the text every detail row must show, and the text of
    // the totals line.
    struct Column {
        int left, right;        // from the band's left edge
        QString row;            // every detail row
        QString total;          // the totals line
    };
    // The rows of the first and the last page, and the totals line.
    void Expect(const PdfWords& w, double bandLeft, int dateLeft, int dateRight, std::initializer_list<Column> columns)
    {
        // A word counts as a row's date only if it is exactly two digits, a slash and two digits.
        // The regular expression is static, so it is built once for all calls.
        static const QRegularExpression date(R"(^\d\d/\d\d$)");
        // At least two pages are needed so that the first and the last pages are different; with
        // one page, both loop passes would read page 1.
        ASSERT_GE(w.pages.size(), 2u);
        int rows = 0;
        for (int page : {1, int(w.pages.size())}) {
            for (const PdfWord& word : w.OnPage(page)) {
                // Only words whose centre falls between dateLeft and dateRight from the band edge,
                // and which look like dates, mark a row. Header dates elsewhere are skipped.
                const double x = word.box.center().x() - bandLeft;
                if (x < dateLeft || x > dateRight || !date.match(word.text).hasMatch()) continue;
                ++rows;
                for (const Column& c : columns)
                    EXPECT_EQ(Strip(w, page, word.box.center().y(), bandLeft + c.left, bandLeft + c.right).toStdString(),
                          c.row.toStdString())
                        << "page " << page << ", column at " << c.left;
            }
        }
        // Over 30 rows must be found, so the column checks cannot pass on an empty page.
        EXPECT_GT(rows, 30);
        // The totals line is looked for on the last page only.
        const double totals = Line(w, "TOTALS", int(w.pages.size()));
        for (const Column& c : columns)
            EXPECT_EQ(Strip(w, int(w.pages.size()), totals, bandLeft + c.left, bandLeft + c.right).toStdString(),
                      c.total.toStdString())
                << "total at " << c.left;
    }
    // A thousand rows of the same amounts, saved in one transaction.
    void AddRows(TDataSet& ds, std::initializer_list<std::pair<const char*, TValue>> values, bool dated = true)
    {
        // All 1,000 rows are saved in one transaction and committed once at the end.
        data->ADOConnection.BeginTrans();
        for (int i = 0; i < 1000; ++i) {
            ds.Append();
            // Dated rows spread over 90 days from 10/01/2016. InvQuery rows are added with dated
            // set to false.
            if (dated) ds.FieldByName("SessionDate").SetAsDateTime(Date(2016, 10, 1) + i % 90);
            for (const auto& [name, value] : values) ds.FieldByName(name).SetValue(value);
            ds.Post();
        }
        data->ADOConnection.CommitTrans();
    }
};

TEST_F(AmountsAtTheLimit, OldScheduleA)
{
    for (const bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "negative" : "positive");
        const char* x = negative ? "-999999999.99" : "999999999.99";
        // 1,000 rows of 999,999,999.99 add up to 999,999,999,990, so the header totals are set to
        // match the rows.
        const char* total = negative ? "-999999999990" : "999999999990";
        OpenReport(Date(2010, 6, 30), false);
        SetHeader({{"EntranceFees", total}, {"GrossSales", total}, {"Payouts", total}, {"Withholding", total},
                   {"Shortages", total}});
        // Each row carries x in every money field. A positive row nets x + x - x = x, which prints
        // rounded as 1,000,000,000, and deposits 3x = 2,999,999,999.97. A negative row loses x and
        // deposits 2x = -1,999,999,999.98. The players total is 1,000 × 9,999 = 9,999,000.
        AddRows(data->CashQuery, {{"PlayerCount", 9999}, {"EntranceFees", x}, {"PaperSales", x}, {"PrizePayout", x},
                                  {"Withholding", x}, {"Shortage", x}});
        data->CalcCashTotals();
        TPrtScheduleAForm form(*data);
        const PdfWords w = Print(form, negative ? "oldA-" : "oldA+");
        // A profit row deposits profit, withholding and shortage; a losing one
        // withholding and shortage only.
        if (!negative)
            Expect(w, kLeft, 0, 65,
                   {{72, 121, "9,999", "9,999,000"},
                    {128, 197, "1,000,000,000", "999,999,999,990"},
                    {200, 269, "1,000,000,000", "999,999,999,990"},
                    {272, 341, "1,000,000,000", "999,999,999,990"},
                    {344, 413, "1,000,000,000", "999,999,999,990"},
                    {416, 485, "", ""},
                    {488, 557, "1,000,000,000", "999,999,999,990"},
                    {560, 622, "999,999,999.99", "999,999,999,990"},
                    {624, 705, "2,999,999,999.97", "2,999,999,999,970.00"}});
        else
            Expect(w, kLeft, 0, 65,
                   {{72, 121, "9,999", "9,999,000"},
                    {128, 197, "-1,000,000,000", "-999,999,999,990"},
                    {200, 269, "-1,000,000,000", "-999,999,999,990"},
                    {272, 341, "-1,000,000,000", "-999,999,999,990"},
                    {344, 413, "", ""},
                    {416, 485, "(1,000,000,000)", "(999,999,999,990)"},
                    {488, 557, "-1,000,000,000", "-999,999,999,990"},
                    {560, 622, "(999,999,999.99)", "(999,999,999,990)"},
                    {624, 705, "(1,999,999,999.98)", "-1,999,999,999,980.00"}});
    }
}

TEST_F(AmountsAtTheLimit, NewScheduleA)
{
    for (const bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "negative" : "positive");
        const char* x = negative ? "-999999999.99" : "999999999.99";
        OpenReport(Date(2016, 12, 31), true);
        // Gross sales hold paper plus TED sales, so the header gross is 2 × 999,999,999,990.
        SetHeader({{"EntranceFees", negative ? "-999999999990" : "999999999990"},
                   {"GrossSales", negative ? "-1999999999980" : "1999999999980"},
                   {"Payouts", negative ? "-999999999990" : "999999999990"}});
        // Summed columns show 2x, which is 1,999,999,999.98 and prints rounded as 2,000,000,000.
        // Their totals are 1,999,999,999,980.
        AddRows(data->CashQuery, {{"PlayerCount", 9999}, {"EntranceFees", x}, {"PaperSales", x}, {"TEDSales", x},
                                  {"PrizePayout", x}, {"Withholding", x}, {"CashDeposit", x}, {"CreditDeposit", x}});
        data->CalcCashTotals();
        TPrtScheduleANewForm form(*data);
        const PdfWords w = Print(form, negative ? "newA-" : "newA+");
        const double left = (1056 - 950) / 2.0;
        if (!negative)
            Expect(w, left, 0, 65,
                   {{72, 121, "9,999", "9,999,000"},
                    {126, 207, "1,000,000,000", "999,999,999,990"},
                    {209, 290, "1,000,000,000", "999,999,999,990"},
                    {291, 372, "1,000,000,000", "999,999,999,990"},
                    {375, 456, "2,000,000,000", "1,999,999,999,980"},
                    {458, 539, "1,000,000,000", "999,999,999,990"},
                    {542, 623, "2,000,000,000", "1,999,999,999,980"},
                    {624, 703, "1,000,000,000", "999,999,999,990"},
                    {705, 785, "2,000,000,000", "1,999,999,999,980"},
                    {786, 866, "1,000,000,000", "999,999,999,990"},
                    {868, 948, "1,000,000,000", "999,999,999,990"}});
        else
            Expect(w, left, 0, 65,
                   {{72, 121, "9,999", "9,999,000"},
                    {126, 207, "-1,000,000,000", "(999,999,999,990)"},
                    {209, 290, "(1,000,000,000)", "(999,999,999,990)"},
                    {291, 372, "(1,000,000,000)", "(999,999,999,990)"},
                    {375, 456, "(2,000,000,000)", "(1,999,999,999,980)"},
                    {458, 539, "(1,000,000,000)", "(999,999,999,990)"},
                    {542, 623, "(2,000,000,000)", "(1,999,999,999,980)"},
                    {624, 703, "(1,000,000,000)", "(999,999,999,990)"},
                    {705, 785, "(2,000,000,000)", "(1,999,999,999,980)"},
                    {786, 866, "(1,000,000,000)", "(999,999,999,990)"},
                    {868, 948, "(1,000,000,000)", "(999,999,999,990)"}});
    }
}

TEST_F(AmountsAtTheLimit, ScheduleCAndD)
{
    // A winner's name of 35 characters, the longest the column holds.
    const QString name = "Maximiliana Theodora Worthingham-Ng";
    // The name must be exactly 35 characters long, or the test no longer checks the widest name.
    ASSERT_EQ(name.size(), 35);
    for (const bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "negative" : "positive");
        const char* x = negative ? "-999999999.99" : "999999999.99";
        OpenReport(Date(2016, 12, 31), true);
        // With one sheet per row, the value column equals the face value, and the 1,000 rows add
        // up to 999,999,999,990.00.
        AddRows(data->InvQuery, {{"FacesOn", 9}, {"FacesUp", 12}, {"Serial", "SN-12345678"}, {"SheetCount", 1},
                                 {"SheetValue", x}}, false);
        // Prize rows are dated, so Expect can find each row by its MM/DD date.
        AddRows(data->PrizeQuery, {{"WinnerName", name}, {"WinnerSSN", "1234"}, {"Amount", x}, {"Withholding", x}});

        TPrtScheduleCForm c(*data);
        const PdfWords wc = Print(c, negative ? "C-" : "C+");
        const QString value = negative ? "-999,999,999.99" : "999,999,999.99";
        const QString sum = negative ? "-999,999,999,990.00" : "999,999,999,990.00";
        int rows = 0;
        // Rows of Schedule C carry no date, so they are found by their serial on the first and the
        // last page.
        for (int page : {1, int(wc.pages.size())})
            for (const PdfWord& serial : wc.OnPage(page)) {
                if (serial.text != "SN-12345678") continue;
                ++rows;
                const double y = serial.box.center().y();
                EXPECT_EQ(Strip(wc, page, y, kLeft + 474, kLeft + 584), value);
                EXPECT_EQ(Strip(wc, page, y, kLeft + 590, kLeft + 700), value);
            }
        EXPECT_GT(rows, 30);
        EXPECT_EQ(Strip(wc, int(wc.pages.size()), Line(wc, "TOTALS", int(wc.pages.size())), kLeft + 590, kLeft + 700),
                  sum);

        TPrtScheduleDForm d(*data);
        const PdfWords wd = Print(d, negative ? "D-" : "D+");
        // Schedule D's date column spans 2..81. The name column has an empty total, and the amount
        // and withholding columns each total the 1,000 rows.
        Expect(wd, kLeft, 2, 81,
               {{87, 297, name, ""}, {374, 484, value, sum}, {490, 600, value, sum}});
    }
}

} // namespace

