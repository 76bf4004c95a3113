// The platform formatting and reading, and the value types under them.
#include "components/currency.h"
#include "components/datetime.h"
#include "components/formatting.h"
#include "components/win1252.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using namespace pm;

namespace {

// Each row pairs a pattern, an input double and the text FormatFloat must give, and the streamed
// pattern and value name the failing row in the message.
TEST(FormatFloat, Patterns)
{
    // Rounding is half away from zero, so 0.5 gives "1" and -0.5 gives "-1". Integer digits beyond
    // the pattern still print, so 123.456 under "00.00" gives "123.46", and a zero under only "#"
    // prints nothing. The second section replaces the minus sign, the third takes zero, and an
    // empty section falls back to the first. A value that rounds to zero takes the zero or first
    // section, never the negative one. The empty pattern falls back to general text.
    struct { const char* pattern; double value; const char* text; } cases[] = {
        {"0.00", 2.5, "2.50"},
        {"0.00", 2.675, "2.67"},           // the double is below 2.675
        {"0.00", -2.5, "-2.50"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {",0.00", 1234.5, "1,234.50"},
        {",0.00", 100, "100.00"},
        {"0", 0.4, "0"},
        {"0", 0.5, "1"},
        {"0", -0.5, "-1"},
        {"#", 0, ""},
        {"#.##", 0.5, ".5"},
        {"0.##", 1, "1"},
        {"0.##", 1.2, "1.2"},
        {"0.0#", 1.25, "1.25"},
        {"0.0#", 1, "1.0"},
        {"000", 7, "007"},
        {"00.00", 123.456, "123.46"},
        {".00", 12.5, "12.50"},
        {"$#,##0.00", 1234, "$1,234.00"},
        {"$#,##0.00", -1234, "-$1,234.00"},
        {"#,##0.00;(#,##0.00)", -1234.5, "(1,234.50)"},
        {"#,##0.00;(#,##0.00);Zero", 0, "Zero"},
        {"#,##0.00;(#,##0.00); ", 0, " "},        // one blank shows zero as a blank
        {"#,##0.00;;' '", 0, " "},
        {"#,##0.00;;", -5, "-5.00"},              // empty sections fall back to the first
        {"0.00;(0.00)", -0.001, "0.00"},          // rounds to zero: never a negative zero
        {"0.00;(0.00); ", -0.001, " "},
        {"'Total: '0.0", 3.25, "Total: 3.3"},
        {"\"a;b\"0", 5, "a;b5"},
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.0E-0", 0.000123, "1.2E-4"},
        {"E+#", 12345.678, "E+4"},               // "#" after the sign: exponent digits as needed
        {"0.00E+##", 12345.678, "1.23E+4"},
        {"0.00E+#00", 12345.678, "1.23E+04"},
        {"0.0E+0 #", 12345.678, "1.2E+4 "},      // placeholders after the exponent show nothing
        {"0.00E-#", 0.000123, "1.23E-4"},
        {"#,##0", 999.5, "1,000"},
        {"#,##0", 1e15, "1,000,000,000,000,000"},
        {"", 12.5, "12.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.text))
            << c.pattern << " / " << c.value;
}

// Forty '#' exponent placeholders after "E+" still print only the digits the exponent needs, the
// single "4" for 12345.678, with no padding.
TEST(FormatFloat, LongExponentPlaceholdersStayInsideTheDigits)
{
    const QString pattern = "E+" + QString(40, '#');
    EXPECT_EQ(FormatFloat(pattern, 12345.678), "E+4");
    // The negative -1e300 takes the second section. That section has no digit placeholder before
    // the "E", so it prints only the exponent, "E+300", with no minus sign because a negative
    // section replaces it.
    EXPECT_EQ(FormatFloat("0" + pattern + ";" + pattern, -1e300), "E+300");
    // 123456789 units is 12345.6789. One decimal under "0.0" gives a mantissa of 1.2 and an
    // exponent of 4.
    EXPECT_EQ(FormatCurr("0.0" + pattern, Currency::FromUnits(123456789)), "1.2E+4");
}

// Two rounds of 100 distinct patterns, so each pattern is seen again only after 99 others. A
// cached parse must still give the same sections, and ASSERT stops at the first row that does not.
TEST(FormatFloat, ManyPatternsInTurnKeepTheirOwnSections)
{
    // More patterns than are remembered at once, each used again after the others.
    for (int round = 0; round < 2; ++round)
        for (int places = 0; places < 100; ++places) {
            const QString pattern = "0." + QString(places, '0') + ";(0)";
            // The expected text is 2.5 padded with zeros to the pattern's decimals, so places 3
            // gives "2.500". With places 0 the pattern "0." has no decimal digits: 2.5 rounds up
            // to "3" and no bare point is printed.
            const QString text = places == 0 ? "3" : "2.5" + QString(places - 1, '0');
            ASSERT_EQ(FormatFloat(pattern, 2.5), text) << places;
            // A negative value always uses the "(0)" section whatever the first section's decimals
            // are, so -2.5 rounds away from zero to 3 inside the parentheses.
            ASSERT_EQ(FormatFloat(pattern, -2.5), "(3)") << places;
        }
}

TEST(FormatFloat, CurrencyIsExact)
{
    // 0.0050 is exactly half a cent, unlike the nearest double to 1.005.
    EXPECT_EQ(FormatCurr("0.00", Currency::FromUnits(10050)), "1.01");
    // -25 units is -0.0025, which rounds to 0.00. The zeroed result takes the first section, not
    // "(0.00)".
    EXPECT_EQ(FormatCurr("0.00;(0.00)", Currency::FromUnits(-25)), "0.00");
    // -12345678 units is -1234.5678. Four decimals show every unit, and with a single section the
    // minus sign is put in front.
    EXPECT_EQ(FormatCurr("#,##0.0000", Currency::FromUnits(-12345678)), "-1,234.5678");
    // The empty pattern gives general text: 15000 units is 1.5, and the trailing zeros are
    // dropped.
    EXPECT_EQ(FormatCurr("", Currency::FromUnits(15000)), "1.5");
}

TEST(FormatFloat, GeneralText)
{
    // General text keeps 15 significant digits, so 1/3 gives fifteen threes and 0.1 + 0.2 hides
    // its binary error as "0.3". It switches to E notation when the decimal exponent reaches 15 or
    // falls below -5, so 123456789012345 stays plain while 1e15 becomes "1E15", and 0.00001 stays
    // plain while 0.000001 becomes "1E-6".
    struct { double value; const char* text; } cases[] = {
        {12.5, "12.5"}, {100, "100"}, {0, "0"}, {-0.0, "0"}, {0.1, "0.1"}, {1.0 / 3, "0.333333333333333"},
        {-2.75, "-2.75"}, {123456789012345.0, "123456789012345"}, {1e15, "1E15"}, {1e20, "1E20"},
        {0.0001, "0.0001"}, {0.00001, "0.00001"}, {0.000001, "1E-6"}, {1.5e-7, "1.5E-7"},
        {0.1 + 0.2, "0.3"}, {2.675, "2.675"},
        // A tie at the fifteenth digit of the eighteen rounds up, not to even.
        {6817212155203045.0, "6.81721215520305E15"}, {-6817212155203045.0, "-6.81721215520305E15"},
        {999999999999999.5, "1E15"}};
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value), QString(c.text)) << c.value;
    // NaN and the infinities print as fixed words instead of digits.
    EXPECT_EQ(FloatToStr(NAN), "NAN");
    EXPECT_EQ(FloatToStr(-INFINITY), "-INF");
    // FloatToStrF prints fixed-point text with the given number of decimals and no grouping.
    EXPECT_EQ(FloatToStrF(1234.5, 2), "1234.50");
    // -0.125 rounded to no decimals is zero, and it prints with no minus sign.
    EXPECT_EQ(FloatToStrF(-0.125, 0), "0");
}

TEST(FormatFloat, StrictReading)
{
    // Surrounding blanks, one sign, a point with digits on only one side and an exponent are
    // accepted. Grouping or decimal commas, a second point, a bare exponent, hex, nan, inf,
    // characters outside ASCII and overflow are refused. An underflow such as 1e-400 reads as 0.
    struct { const char* text; bool ok; double value; } cases[] = {
        {"12.5", true, 12.5}, {" -3 ", true, -3}, {"+4.", true, 4}, {".5", true, 0.5}, {"1e3", true, 1000},
        {"1.5E-2", true, 0.015}, {"1e-400", true, 0}, {"", false, 0}, {"  ", false, 0}, {"1,234", false, 0},
        {"12,5", false, 0}, {"1.2.3", false, 0}, {"e5", false, 0}, {"1e", false, 0}, {"-", false, 0},
        {".", false, 0}, {"1e999", false, 0}, {"nan", false, 0}, {"inf", false, 0}, {"0x10", false, 0},
        {"\xc2\xbd", false, 0}, {"１", false, 0}};
    for (const auto& c : cases) {
        // -99 marks the output so a failed read can be seen to leave it untouched.
        double v = -99;
        EXPECT_EQ(TryStrToFloat(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, -99) << c.text;
    }
    // The platform's integer reading: leading blanks (32 only), one sign,
    // decimal digits to the end.
    struct { const char* text; bool ok; qint64 value; } ints[] = {
        {"  42", true, 42}, {"+7", true, 7}, {"-0", true, 0}, {"12 ", false, 0}, {"+-5", false, 0},
        {"--5", false, 0}, {"\xc2\xa0" "42", false, 0}, {"\t42", false, 0}, {"", false, 0}, {" ", false, 0},
        {"-", false, 0}, {"$1F", false, 0}, {"0x10", false, 0}, {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775808", false, 0},
        {"99999999999999999999", false, 0}};
    for (const auto& c : ints) {
        qint64 v = -99;
        EXPECT_EQ(TryStrToInt64(QString::fromUtf8(c.text), v), c.ok) << c.text;
        // On failure the output must still hold -99. On success it must hold the exact value,
        // including both ends of the qint64 range.
        EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
    }
    int i = 0;
    // TryStrToInt keeps to the int range: 2147483647 reads and one more is refused.
    EXPECT_TRUE(TryStrToInt(" 2147483647", i));
    EXPECT_EQ(i, 2147483647);
    EXPECT_FALSE(TryStrToInt("2147483648", i));
    EXPECT_FALSE(TryStrToInt("12a", i));
    // StrToIntDef returns the given default when the text cannot be read.
    EXPECT_EQ(StrToIntDef("", 7), 7);
}

TEST(FormatFloat, MachineLocaleIsIgnored)
{
    // A decimal comma locale must not leak into formatting or reading.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The pointer setlocale returns may be overwritten by the next setlocale call, so the name is
    // copied before switching.
    const std::string saved = old ? old : "C";
    // A failed setlocale leaves the locale unchanged, so skipping here needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no decimal-comma locale installed";
    double v = 0;
    EXPECT_TRUE(TryStrToFloat("1.5", v));
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(FormatFloat("0.00", 1.5), "1.50");
    EXPECT_EQ(FloatToStr(1.5), "1.5");
    // EXPECT failures do not return early, so this restore runs whenever the locale was switched.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(FormatDateTime, Patterns)
{
    TDateTime d;
    ASSERT_TRUE(TryEncodeDate(2010, 9, 30, d));
    TDateTime t;
    ASSERT_TRUE(TryEncodeTime(14, 5, 9, 7, t));
    // A TDateTime holds days in its integer part and the time of day in its fraction, so adding
    // the two encoded parts gives 14:05:09.007 on that date.
    const TDateTime v = d + t;
    // "n" is always minutes, while "m" means minutes only right after an hour. "ampm" uses the
    // uppercase markers, "ddddd" is the short date, and "c" is the short date followed by the time
    // with seconds and AM/PM.
    struct { const char* pattern; const char* text; } cases[] = {
        {"mm/dd/yyyy", "09/30/2010"},
        {"m/d/yy", "9/30/10"},
        {"mmmm d, yyyy", "September 30, 2010"},
        {"mmm", "Sep"},
        {"ddd dddd", "Thu Thursday"},
        {"hh:nn:ss", "14:05:09"},
        {"h:mm", "14:05"},                     // m right after h is minutes
        {"hh:nn a/p", "02:05 p"},
        {"h:nn AM/PM", "2:05 PM"},
        {"h:nn am/pm", "2:05 pm"},
        {"h:nn ampm", "2:05 PM"},
        {"zzz", "007"},
        {"'Filed' mm/dd", "Filed 09/30"},
        {"ddddd", "09/30/2010"},
        {"c", "09/30/2010 2:05:09 PM"},
        {"yyyymmdd", "20100930"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.pattern, v), QString(c.text)) << c.pattern;
    // A bare date has a zero fraction, so hour 0 prints as 12 with "a".
    EXPECT_EQ(FormatDateTime("h:nn a/p", d), "12:00 a");
    // "c" drops the time part when the fraction is zero.
    EXPECT_EQ(FormatDateTime("c", d), "09/30/2010");
    EXPECT_EQ(DateToStr(d), "09/30/2010");
}

TEST(FormatDateTime, ReadDates)
{
    TDateTime v = 0, expected;
    // Dates are read month first, and two-digit years are accepted. Day-first, ISO order and empty
    // text are refused.
    ASSERT_TRUE(TryStrToDate("09/30/2010", v));
    ASSERT_TRUE(TryEncodeDate(2010, 9, 30, expected));
    EXPECT_EQ(v, expected);
    ASSERT_TRUE(TryStrToDate("9/30/10 2:30 PM", v));
    // 2:30 PM is 14.5 hours, so 14.5/24 of a day is added to the date.
    EXPECT_DOUBLE_EQ(v, expected + 14.5 / 24);
    EXPECT_FALSE(TryStrToDate("30/09/2010", v));
    EXPECT_FALSE(TryStrToDate("2010-09-30", v));
    EXPECT_FALSE(TryStrToDate("", v));
}

TEST(DateTimeValue, DayNumbers)
{
    // Day 0 is the epoch and counts run both ways. 1900 has no leap day, so its first day is day
    // 2. DayOfWeek gives 1 to 7, and the date shown as "Thursday" above is 5, so 1 is Sunday.
    struct { int y, m, d; double day; int weekday; } cases[] = {
        {1899, 12, 30, 0, 7}, {1899, 12, 29, -1, 6}, {1900, 1, 1, 2, 2}, {2010, 9, 30, 40451, 5},
        {2000, 2, 29, 36585, 3}, {1, 1, 1, -693593, 2}, {9999, 12, 31, 2958465, 6}};
    for (const auto& c : cases) {
        TDateTime v;
        ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, v));
        EXPECT_EQ(v, c.day) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        DecodeDate(v, y, m, d);
        // The date is packed into one number so that a mismatch shows the whole date in a single
        // failure.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
        EXPECT_EQ(DayOfWeek(v), c.weekday);
    }
    TDateTime v;
    // A non-leap 29th, the 31st of a 30-day month, month 13 and year 0 are refused, as is a leap
    // day in 1900.
    EXPECT_FALSE(TryEncodeDate(2011, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(2010, 4, 31, v));
    EXPECT_FALSE(TryEncodeDate(2010, 13, 1, v));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
    EXPECT_TRUE(TryEncodeDate(1900, 2, 28, v));
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
    // Before the epoch the fraction still counts forward from midnight.
    int h, n, s, ms, y, m, d;
    // -1.25 decodes to day -1 at 6:00. The integer part gives the day, and the fraction's size,
    // 0.25 of a day, gives the time.
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
    EXPECT_EQ(h, 6);
    // Adding five months to the last day of a 30-day month clamps to the last day of the shorter
    // month, 151 days later.
    EXPECT_EQ(IncMonth(40451, 5), 40451 + 151);   // 9/30 -> 2/28
    // ToQDate and FromQDate convert the same day number both ways.
    EXPECT_EQ(ToQDate(40451), QDate(2010, 9, 30));
    EXPECT_EQ(FromQDate(QDate(2010, 9, 30)), 40451);
}

TEST(CurrencyValue, ExactArithmeticAndReading)
{
    // Parse yields an empty result on failure, which is why these lines dereference it. Amounts
    // are whole ten-thousandths, so 0.1 + 0.2 equals 0.3 exactly, unlike doubles.
    const Currency a = *Currency::Parse("0.1"), b = *Currency::Parse("0.2");
    EXPECT_EQ(a + b, *Currency::Parse("0.3"));
    EXPECT_EQ((a + b).ToString(), "0.3");
    // One unit prints as "-0.0001": up to four decimals, with trailing zeros trimmed as in "0.3".
    EXPECT_EQ(Currency::FromUnits(-1).ToString(), "-0.0001");
    // The int64 minimum survives both ways, and one unit past the maximum is refused by Parse.
    EXPECT_EQ(Currency::FromUnits(INT64_MIN).ToString(), "-922337203685477.5808");
    EXPECT_EQ(Currency::Parse("-922337203685477.5808")->Units(), INT64_MIN);
    EXPECT_FALSE(Currency::Parse("922337203685477.5808"));
    // More than four decimals are refused rather than rounded. Grouping commas, empty text, a lone
    // point and fifty nines, which overflow, are refused too.
    EXPECT_FALSE(Currency::Parse("1.23456"));
    EXPECT_FALSE(Currency::Parse("1,000"));
    EXPECT_FALSE(Currency::Parse(""));
    EXPECT_FALSE(Currency::Parse("."));
    EXPECT_FALSE(Currency::Parse(QString(50, '9')));
    // FromDouble rounds to the nearest unit. Four decimals absorb the binary error of 2.675,
    // giving exactly 26750.
    EXPECT_EQ(Currency::FromDouble(2.675)->Units(), 26750);
    EXPECT_EQ(Currency::FromDouble(-1234.56785)->Units(), -12345678);
    // NaN and values beyond the int64 range give no Currency, while FromDoubleOrZero turns such
    // input into zero.
    EXPECT_FALSE(Currency::FromDouble(NAN));
    EXPECT_FALSE(Currency::FromDouble(1e300));
    EXPECT_EQ(Currency::FromDoubleOrZero(INFINITY), Currency());
    // Ordering follows the units, so -5 units sorts below the default zero.
    EXPECT_LT(Currency::FromUnits(-5), Currency());
}

TEST(Win1252, BothWays)
{
    const QByteArray bytes("\x80\x8a\x9f\xe9\xff\x81 A", 8);
    const QString text = FromWin1252(bytes);
    EXPECT_EQ(text, QString::fromUtf8("\xe2\x82\xac\xc5\xa0\xc5\xb8\xc3\xa9\xc3\xbf\xc2\x81 A"));
    EXPECT_EQ(ToWin1252(text), bytes);
    // Characters that have no byte in the code page become '?'.
    EXPECT_EQ(ToWin1252(QString::fromUtf8("\xe2\x98\x83\xf0\x9f\x98\x80x")), QByteArray("??x"));
    EXPECT_EQ(ToWin1252(QString(QChar(0x80))), QByteArray("?"));   // U+0080 is no Windows-1252 character
    // All 256 byte values must come back unchanged after reading and writing, so no byte is lost
    // or merged with another.
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
        EXPECT_EQ(ToWin1252(FromWin1252(one)), one) << b;
    }
}

} // namespace
