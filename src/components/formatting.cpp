/*
 * Turns numbers and dates into text through format patterns, and reads numbers and dates back. A
 * number pattern has up to three ';'-separated sections, for positive, negative and zero values.
 * FormatFloat and FormatCurr reduce the value to its decimal digits, FormatDecimal picks the
 * section and rounds half away from zero, and ApplySection writes the digits into the section's
 * '0' and '#' placeholders. FormatDateTime walks a date pattern letter by letter, expanding
 * shortcuts through the settings' own patterns. The formatters take names and separators from the
 * one FormatSettings object, and the parsers accept only ASCII digits.
 */
#include "components/formatting.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace pm {

// FormatInto indexes these lists by month - 1 and DayOfWeek(value) - 1, so they start at January
// and Sunday.
TFormatSettings::TFormatSettings()
{
    ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    LongMonthNames = {"January", "February", "March", "April", "May", "June", "July",
                      "August", "September", "October", "November", "December"};
    ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
}

const TFormatSettings& FormatSettings()
{
    // A function-local static is built once, on first use, even with several threads, and is only
    // read afterwards.
    static const TFormatSettings settings;
    return settings;
}

namespace {

// The decimal digits of a non-negative finite value: value = 0.d1 d2 ... * 10^exponent.
// No leading zeros; an empty digit string stands for zero.
struct Decimal {
    // For example, 0.25 is "25" with exponent 0, and 123 is "123" with exponent 3.
    std::string digits;
    int exponent = 0;
};

// Prints value in scientific form with `significant` digits, for example "2.50000000000000000e-01"
// for 0.25 at 18. It keeps the digits before 'e' without the point and adds one to the exponent,
// since d.ddd × 10^e equals 0.dddd × 10^(e+1). Trailing zeros go, giving "25" with exponent 0. The
// value must be finite and non-negative; zero returns an empty Decimal.
Decimal ToDecimal(double value, int significant)
{
    Decimal d;
    if (value == 0)
        return d;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, significant - 1);
    std::string text(buf, res.ptr);
    const auto e = text.find('e');
    const int exp10 = std::atoi(text.c_str() + e + 1);
    for (size_t i = 0; i < e; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            d.digits += text[i];
    d.exponent = exp10 + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Rounds half away from zero so that at most `decimals` digits follow the point.
void RoundDecimal(Decimal& d, int decimals)
{
    const long keep = long(d.exponent) + decimals;
    if (long(d.digits.size()) <= keep)
        return;
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    const bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        long i = keep - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') {
            d.digits[size_t(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[size_t(i)];
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.exponent = 0;
}

// Splits at ';' outside single or double quotes and keeps the quotes in the section text for
// ApplySection: "0.00;(0.00);'none;zero'" gives three sections. The result has at least one
// section, which is empty for an empty pattern.
QStringList SplitSections(const QString& pattern)
{
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

// A pattern's sections, split once: a grid formats every cell it paints
// with the few patterns of its columns. Kept per thread; a handful of
// patterns are in use at any time, so the memo is simply dropped when full.
const QStringList& Sections(const QString& pattern)
{
    thread_local QHash<QString, QStringList> memo;
    auto it = memo.constFind(pattern);
    if (it != memo.constEnd())
        return *it;
    if (memo.size() >= 64)
        memo.clear();
    // The reference points into the memo, which the next call on this thread may clear or rehash,
    // so a caller copies the list, as FormatDecimal does, or uses it at once.
    return *memo.insert(pattern, SplitSections(pattern));
}

struct SectionInfo {
    int intPlaceholders = 0;
    int intMinDigits = 0;      // from the first "0" before the point
    int fracPlaceholders = 0;
    int fracMinDigits = 0;     // up to the last "0" after the point
    bool thousands = false;
    bool scientific = false;
    int expMinDigits = 0;
};

SectionInfo ScanSectionText(const QString& s);

// Memoized like Sections but returned as a copy, so a later clearing cannot reach the caller.
SectionInfo ScanSection(const QString& s)
{
    thread_local QHash<QString, SectionInfo> memo;
    auto it = memo.constFind(s);
    if (it != memo.constEnd())
        return *it;
    if (memo.size() >= 64)
        memo.clear();
    return *memo.insert(s, ScanSectionText(s));
}

// Quoted text is skipped. After the first E+ or E-, every later character outside quotes is
// ignored, so "0.00E+00" has one integer placeholder, two fraction placeholders and two exponent
// digits. A ',' after the point and an 'E' with no sign after it are plain text.
SectionInfo ScanSectionText(const QString& s)
{
    SectionInfo info;
    bool afterPoint = false;
    int firstZero = -1;
    QChar quote;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (info.scientific) {
            continue;
        } else if (c == '0' || c == '#') {
            if (afterPoint) {
                ++info.fracPlaceholders;
                if (c == '0')
                    info.fracMinDigits = info.fracPlaceholders;
            } else {
                if (c == '0' && firstZero < 0)
                    firstZero = info.intPlaceholders;
                ++info.intPlaceholders;
            }
        } else if (c == '.') {
            afterPoint = true;
        } else if (c == ',') {
            if (!afterPoint)
                info.thousands = true;
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            info.scientific = true;
            // The run of "0" and "#" after the sign holds the exponent's
            // digits; each "0" is one digit always shown.
            for (qsizetype j = i + 2; j < s.size() && (s[j] == '0' || s[j] == '#'); ++j)
                if (s[j] == '0')
                    ++info.expMinDigits;
        }
    }
    // intMinDigits counts the placeholders from the first '0' on: "#,#00" has four integer
    // placeholders with the first '0' at index 2, so at least two digits show.
    if (firstZero >= 0)
        info.intMinDigits = info.intPlaceholders - firstZero;
    return info;
}

// Writes the section with the digits of a non-negative, already rounded value.
QString ApplySection(const QString& s, const SectionInfo& info, const Decimal& d, int exponentValue)
{
    const auto& fs = FormatSettings();
    // Integer and fraction digits.
    std::string intDigits, fracDigits;
    // The integer part takes the first exponent digits and pads them with zeros when the digits
    // run out ("12" with exponent 4 is 1200). With an exponent of 0 or below, all digits belong to
    // the fraction, behind -exponent zeros ("5" with exponent -2 is .005).
    if (!d.digits.empty()) {
        if (d.exponent > 0) {
            intDigits = d.digits.substr(0, std::min<size_t>(d.digits.size(), size_t(d.exponent)));
            intDigits.append(size_t(std::max(0, d.exponent - int(d.digits.size()))), '0');
            if (size_t(d.exponent) < d.digits.size())
                fracDigits = d.digits.substr(size_t(d.exponent));
        } else {
            fracDigits = std::string(size_t(-d.exponent), '0') + d.digits;
        }
    }
    // '0' placeholders force digits: the integer part is zero-padded on the left. The fraction,
    // already rounded, is cut to its placeholders and padded up to the last '0'.
    if (int(intDigits.size()) < info.intMinDigits)
        intDigits.insert(0, size_t(info.intMinDigits - int(intDigits.size())), '0');
    if (int(fracDigits.size()) > info.fracPlaceholders)
        fracDigits.resize(size_t(info.fracPlaceholders));
    if (int(fracDigits.size()) < info.fracMinDigits)
        fracDigits.append(size_t(info.fracMinDigits - int(fracDigits.size())), '0');

    QString out;
    const int n = info.intPlaceholders;
    const int len = int(intDigits.size());
    int intIndex = 0, fracIndex = 0;
    bool afterPoint = false;
    bool inExponent = false;
    bool exponentWritten = false;
    auto emitDigit = [&](int idx) {
        out += QChar(intDigits[size_t(idx)]);
        const int fromRight = len - 1 - idx;
        if (info.thousands && fromRight > 0 && fromRight % 3 == 0)
            out += fs.ThousandSeparator;
    };
    QChar quote;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (inExponent) {
            if (c == '0' || c == '#')
                continue;
            inExponent = false;
        }
        if (c == '0' || c == '#') {
            // Placeholders after the exponent have no digits left to show.
            if (exponentWritten)
                continue;
            if (afterPoint) {
                if (fracIndex < int(fracDigits.size()))
                    out += QChar(fracDigits[size_t(fracIndex)]);
                ++fracIndex;
            } else {
                // The first integer placeholder also writes every surplus digit, so none is lost
                // when there are too few placeholders. Each later placeholder writes the digit
                // aligned with it from the right, or nothing while first is negative. With
                // "#,##0", 1234567 gets 1234 from the first placeholder, with separators after the
                // 1 and the 4, then 5, 6 and 7.
                const int first = len - (n - intIndex);
                if (intIndex == 0) {
                    for (int k = 0; k <= first; ++k)
                        emitDigit(k);
                } else if (first >= 0) {
                    emitDigit(first);
                }
                ++intIndex;
            }
        } else if (c == '.') {
            // A pattern with no integer placeholders, such as ".00", writes the whole integer part
            // at the point. The decimal separator appears only when there are fraction digits, so
            // "0.##" shows 5 as "5".
            if (!afterPoint && n == 0)
                for (int k = 0; k < len; ++k)
                    emitDigit(k);
            if (!afterPoint && !fracDigits.empty())
                out += fs.DecimalSeparator;
            afterPoint = true;
        } else if (c == ',') {
            // Only switches thousands separators on.
        } else if (info.scientific && (c == 'E' || c == 'e') && i + 1 < s.size() &&
                   (s[i + 1] == '+' || s[i + 1] == '-')) {
            // The marker keeps its case. A negative exponent always shows '-', a positive one
            // shows '+' only after E+, and the digits are padded to expMinDigits. ++i skips the
            // sign, and inExponent skips the exponent's placeholders.
            out += c;
            const bool plus = s[i + 1] == '+';
            if (exponentValue < 0)
                out += '-';
            else if (plus)
                out += '+';
            out += QString::number(std::abs(exponentValue)).rightJustified(info.expMinDigits, '0');
            ++i;
            inExponent = true;
            exponentWritten = true;
        } else {
            out += c;
        }
    }
    return out;
}

QString NonFinite(double value)
{
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

} // namespace

QString FloatToStr(double value)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    // Eighteen digits first, then rounded half up to fifteen, so a tie at the
    // fifteenth digit goes away from zero, not to even.
    Decimal d = ToDecimal(std::fabs(value), 18);
    RoundDecimal(d, 15 - d.exponent);
    if (d.digits.empty())
        return "0";
    QString digits = QString::fromLatin1(d.digits.data(), qsizetype(d.digits.size()));
    QString text;
    // Exponents above 15 or below -4 switch to scientific form: 1.5e20 ("15", exponent 21) prints
    // "1.5E20", 0.000001234 prints "1.234E-6", and 0.00001234 (exponent -4) prints as it is.
    if (d.exponent > 15 || d.exponent < -4) {
        text = digits.left(1);
        if (digits.size() > 1)
            text += '.' + digits.mid(1);
        text += 'E' + QString::number(d.exponent - 1);
    } else if (d.exponent <= 0) {
        text = "0." + QString(-d.exponent, '0') + digits;
    } else if (d.exponent >= digits.size()) {
        text = digits + QString(d.exponent - digits.size(), '0');
    } else {
        text = digits.left(d.exponent) + '.' + digits.mid(d.exponent);
    }
    return value < 0 ? '-' + text : text;
}

QString FloatToStrF(double value, int decimals)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    // A decimals value of 0 or less gives the integer pattern "0". Ties go away from zero on the
    // 18-digit expansion, so FloatToStrF(2.5, 0) is "3" and FloatToStrF(-2.5, 0) is "-3".
    QString pattern = "0";
    if (decimals > 0)
        pattern += '.' + QString(decimals, '0');
    return FormatFloat(pattern, value);
}

namespace {

// Formats the magnitude `d` of a value whose sign is given apart, so that
// floating values and exact currency values share one path.
QString FormatDecimal(const QString& pattern, bool negative, const Decimal& magnitude,
                      const std::function<Decimal(int)>& scientificDigits)
{
    const QStringList sections = Sections(pattern);
    // A section that is absent or empty falls back to the first. So "0.00" serves all three signs,
    // and "0.00;;'none'" prints negatives with the first section and a leading minus.
    auto section = [&](int index) -> QString {
        if (index < sections.size() && !sections[index].isEmpty())
            return sections[index];
        return sections[0];
    };
    const bool zero = magnitude.digits.empty();
    int index = negative && !zero ? 1 : (zero ? 2 : 0);
    QString s = section(index);
    SectionInfo info = ScanSection(s);

    Decimal d = magnitude;
    int exponentValue = 0;
    if (info.scientific) {
        // The exponent is chosen so that intDigits digits precede the point: 12345 with "0.00E+00"
        // becomes 1.2345 with exponentValue 4, printed "1.23E+04". When rounding carries, as 99999
        // does to 10.00, the point is put back and the exponent raised, printing "1.00E+05".
        const int intDigits = std::max(1, info.intPlaceholders);
        d = scientificDigits(18);
        if (!d.digits.empty()) {
            exponentValue = d.exponent - intDigits;
            d.exponent = intDigits;
            RoundDecimal(d, info.fracPlaceholders);
            if (d.exponent > intDigits) {   // the rounding carried into a new digit
                d.exponent = intDigits;
                ++exponentValue;
            }
        }
    } else {
        RoundDecimal(d, info.fracPlaceholders);
        // A value that rounds to nothing is shown as zero, with the zero
        // section where there is one, never as a negative zero.
        if (d.digits.empty() && index != 2) {
            // -0.004 with "0.00;(0.00)" therefore prints "0.00" from the first section, not
            // "(0.00)".
            index = 2;
            s = section(2);
            info = ScanSection(s);
        }
    }
    QString text = ApplySection(s, info, d, exponentValue);
    // A negative value formatted with the positive section gets a leading minus.
    if (index == 1 && (sections.size() < 2 || sections[1].isEmpty()))
        text.prepend('-');
    return text;
}

} // namespace

// An empty first section, from an empty pattern or one that begins with ';', falls back to
// FloatToStr. The callback lets a scientific section regenerate the digits at the precision it
// asks for.
QString FormatFloat(const QString& pattern, double value)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    if (Sections(pattern)[0].isEmpty())
        return FloatToStr(value);
    const double magnitude = std::fabs(value);
    return FormatDecimal(pattern, value < 0, ToDecimal(magnitude, 18),
                         [&](int digits) { return ToDecimal(magnitude, digits); });
}

QString FormatCurr(const QString& pattern, Currency value)
{
    if (Sections(pattern)[0].isEmpty())
        return value.ToString();
    // The exact decimal digits of the currency value.
    const int64_t units = value.Units();
    // Negating in unsigned arithmetic also gives the magnitude of the most negative units value
    // without overflow.
    const uint64_t magnitude = units < 0 ? uint64_t(0) - uint64_t(units) : uint64_t(units);
    Decimal d;
    if (magnitude != 0) {
        d.digits = std::to_string(magnitude);
        // Units count ten-thousandths: 12345 units are "12345" with exponent 1, which is 1.2345.
        d.exponent = int(d.digits.size()) - 4;
        while (!d.digits.empty() && d.digits.back() == '0')
            d.digits.pop_back();
    }
    // The digits are exact, so the scientific callback returns them whatever precision is asked.
    return FormatDecimal(pattern, units < 0, d, [&](int) { return d; });
}

// Accepts only trimmed text made of an optional sign, ASCII digits with at most one point and at
// least one digit ("5." and ".5" pass, "." fails), and an optional exponent that has digits.
// "1,000", "$5" and "inf" fail. A '+' is left out of the ASCII copy because from_chars does not
// take one. value changes only when the call succeeds.
bool TryStrToFloat(const QString& text, double& value)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    std::string ascii;
    ascii.reserve(size_t(s.size()));
    qsizetype i = 0;
    if (s[i] == '+' || s[i] == '-') {
        if (s[i] == '-')
            ascii += '-';
        ++i;
    }
    int mantissaDigits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            ascii += char(c.unicode());
            ++mantissaDigits;
        } else if (c == '.' && !point) {
            ascii += '.';
            point = true;
        } else {
            break;
        }
    }
    if (mantissaDigits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ascii += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ascii += char(s[i++].unicode());
        int expDigits = 0;
        for (; i < s.size() && s[i].unicode() >= '0' && s[i].unicode() <= '9'; ++i, ++expDigits)
            ascii += char(s[i].unicode());
        if (expDigits == 0)
            return false;
    }
    if (i != s.size())
        return false;
    double result = 0;
    const char* begin = ascii.data();
    const char* end = begin + ascii.size();
    auto res = std::from_chars(begin, end, result);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow does not convert.
        const auto e = ascii.find('e');
        if (e != std::string::npos && ascii.find('-', e) != std::string::npos) {
            value = 0;
            return true;
        }
        return false;
    }
    if (res.ec != std::errc() || res.ptr != end || !std::isfinite(result))
        return false;
    value = result;
    return true;
}

double StrToFloatDef(const QString& text, double fallback)
{
    double v;
    return TryStrToFloat(text, v) ? v : fallback;
}

bool TryStrToInt64(const QString& text, qint64& value)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return false;
    // The magnitude may reach 2^63 for the most negative value.
    constexpr uint64_t limit = uint64_t(std::numeric_limits<qint64>::max()) + 1;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9')
            return false;
        const unsigned digit = u - '0';
        // Refuses a digit when magnitude * 10 + digit would pass 2^63, checked without
        // overflowing. 2^63 itself passes only with a minus sign: "-9223372036854775808" is
        // accepted and "9223372036854775808" is not.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative && magnitude == limit)
        return false;
    value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

bool TryStrToInt(const QString& text, int& value)
{
    qint64 v;
    // Reads 64 bits first, so out-of-range text fails instead of wrapping into an int.
    if (!TryStrToInt64(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = int(v);
    return true;
}

int StrToIntDef(const QString& text, int fallback)
{
    int v;
    return TryStrToInt(text, v) ? v : fallback;
}

// ---------------------------------------------------------------------------
// Date and time.

namespace {

bool StartsWithNoCase(const QString& s, qsizetype at, const char* what)
{
    const qsizetype n = qsizetype(std::strlen(what));
    return s.mid(at, n).compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
}

// Whether an am/pm specifier follows somewhere after position `from`.
bool HasAmPm(const QString& p, qsizetype from)
{
    QChar quote;
    for (qsizetype i = from; i < p.size(); ++i) {
        if (!quote.isNull()) {
            if (p[i] == quote)
                quote = QChar();
            continue;
        }
        if (p[i] == '\'' || p[i] == '"')
            quote = p[i];
        else if (StartsWithNoCase(p, i, "am/pm") || StartsWithNoCase(p, i, "a/p") || StartsWithNoCase(p, i, "ampm"))
            return true;
    }
    return false;
}

// Letters match in any case, and the length of a run of one letter chooses the form. Other
// characters are copied, with '/' and ':' replaced by the settings' separators. depth counts
// nested expansions of the settings' patterns. At depth 2, 'c', 't' and long 'd' runs no longer
// expand, which keeps a settings pattern that names one of them from recursing without end.
void FormatInto(QString& out, const QString& p, TDateTime value, int depth)
{
    const auto& fs = FormatSettings();
    int year, month, day, hour, minute, second, msec;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
    bool lastWasHour = false;
    qsizetype i = 0;
    // One letter: the number as it is; two or more: with leading zeros.
    auto number = [](int v, qsizetype letters, int width = 2) {
        return letters == 1 ? QString::number(v) : QString::number(v).rightJustified(width, '0');
    };
    auto run = [&](QChar c) {
        qsizetype n = 0;
        while (i + n < p.size() && p[i + n].toLower() == c)
            ++n;
        return n;
    };
    while (i < p.size()) {
        const QChar c = p[i];
        const QChar lc = c.toLower();
        if (c == '\'' || c == '"') {
            // Quoted text is copied as it stands; a quote that never closes copies the rest of the
            // pattern.
            qsizetype j = i + 1;
            while (j < p.size() && p[j] != c)
                out += p[j++];
            i = j + 1;
            continue;
        }
        if (lc == 'a') {
            // The specifier's first letter sets the case: "AM/PM" prints "PM" and "am/pm" prints
            // "pm"; "ampm" uses the settings' strings.
            if (StartsWithNoCase(p, i, "am/pm")) {
                const QString text = hour >= 12 ? "pm" : "am";
                out += p[i].isUpper() ? text.toUpper() : text;
                i += 5;
                continue;
            }
            if (StartsWithNoCase(p, i, "a/p")) {
                const QString text = hour >= 12 ? "p" : "a";
                out += p[i].isUpper() ? text.toUpper() : text;
                i += 3;
                continue;
            }
            if (StartsWithNoCase(p, i, "ampm")) {
                out += hour >= 12 ? fs.TimePMString : fs.TimeAMString;
                i += 4;
                continue;
            }
        }
        if (depth < 2 && lc == 'c') {
            FormatInto(out, fs.ShortDateFormat, value, depth + 1);
            if (TimeOf(value) != 0) {
                out += ' ';
                FormatInto(out, fs.LongTimeFormat, value, depth + 1);
            }
            ++i;
            lastWasHour = false;
            continue;
        }
        if (lc == 'd') {
            const qsizetype n = run('d');
            i += n;
            // One or two letters give the day number, three and four the short and long day name,
            // five the short date pattern, and six or more the long date pattern.
            if (n <= 2) out += number(day, n);
            else if (n == 3) out += fs.ShortDayNames[DayOfWeek(value) - 1];
            else if (n == 4) out += fs.LongDayNames[DayOfWeek(value) - 1];
            else if (n == 5 && depth < 2) FormatInto(out, fs.ShortDateFormat, value, depth + 1);
            else if (depth < 2) FormatInto(out, fs.LongDateFormat, value, depth + 1);
            lastWasHour = false;
            continue;
        }
        if (lc == 'm') {
            qsizetype n = run('m');
            i += n;
            // A run of one or two 'm' after an hour means minutes. lastWasHour survives literal
            // characters such as ':', so "hh:mm" shows minutes while "mm/dd" shows months.
            if (lastWasHour && n <= 2) {
                out += number(minute, n);
            } else if (n <= 2) out += number(month, n);
            else if (month >= 1 && n == 3) out += fs.ShortMonthNames[month - 1];
            else if (month >= 1) out += fs.LongMonthNames[month - 1];
            lastWasHour = false;
            continue;
        }
        if (lc == 'y') {
            const qsizetype n = run('y');
            i += n;
            // One or two letters give the last two digits of the year; three or more give the full
            // year padded to four.
            if (n <= 2) out += QString::number(year % 100).rightJustified(2, '0');
            else out += QString::number(year).rightJustified(4, '0');
            lastWasHour = false;
            continue;
        }
        if (lc == 'h') {
            const qsizetype n = run('h');
            i += n;
            int h = hour;
            // With an am/pm specifier later in the pattern, hours 0 and 12 print as 12 and hours
            // 13..23 as 1..11.
            if (HasAmPm(p, i)) {
                h = hour % 12;
                if (h == 0)
                    h = 12;
            }
            out += number(h, n);
            lastWasHour = true;
            continue;
        }
        if (lc == 'n' || lc == 's') {
            const qsizetype n = run(lc);
            i += n;
            out += number(lc == 'n' ? minute : second, n);
            lastWasHour = false;
            continue;
        }
        if (lc == 'z') {
            const qsizetype n = run('z');
            i += n;
            // One or two letters print the milliseconds unpadded; three or more pad them to three
            // digits.
            out += n < 3 ? QString::number(msec) : number(msec, n, 3);
            lastWasHour = false;
            continue;
        }
        if (lc == 't' && depth < 2) {
            const qsizetype n = run('t');
            i += n;
            FormatInto(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, depth + 1);
            lastWasHour = false;
            continue;
        }
        if (c == '/') {
            out += fs.DateSeparator;
        } else if (c == ':') {
            out += fs.TimeSeparator;
        } else {
            out += c;
        }
        ++i;
    }
}

} // namespace

QString FormatDateTime(const QString& pattern, TDateTime value)
{
    QString out;
    FormatInto(out, pattern.isEmpty() ? QStringLiteral("c") : pattern, value, 0);
    return out;
}

QString DateToStr(TDateTime value)
{
    return FormatDateTime(FormatSettings().ShortDateFormat, value);
}

QString TimeToStr(TDateTime value)
{
    return FormatDateTime(FormatSettings().LongTimeFormat, value);
}

QString DateTimeToStr(TDateTime value)
{
    return FormatDateTime("c", value);
}

// Reads "m/d/y" before the first blank and an optional "h:n" or "h:n:s" with AM or PM after it. A
// year of one or two characters takes a century: below 50 it becomes 20xx, and 50 and above become
// 19xx, unlike NormalizeDate, where 50 becomes 2050. value changes only when the call succeeds.
bool TryStrToDate(const QString& text, TDateTime& value)
{
    const QString s = text.trimmed();
    const qsizetype blank = s.indexOf(' ');
    const QString datePart = blank < 0 ? s : s.left(blank);
    const QStringList parts = datePart.split('/');
    if (parts.size() != 3)
        return false;
    int m, d, y;
    if (!TryStrToInt(parts[0], m) || !TryStrToInt(parts[1], d) || !TryStrToInt(parts[2], y))
        return false;
    if (parts[2].trimmed().size() <= 2)
        y += y < 50 ? 2000 : 1900;
    TDateTime date;
    if (!TryEncodeDate(y, m, d, date))
        return false;
    TDateTime time = 0;
    if (blank >= 0) {
        QString t = s.mid(blank + 1).trimmed().toUpper();
        bool pm = false, am = false;
        if (t.endsWith("PM")) { pm = true; t.chop(2); }
        else if (t.endsWith("AM")) { am = true; t.chop(2); }
        const QStringList tp = t.trimmed().split(':');
        if (tp.size() < 2 || tp.size() > 3)
            return false;
        int h, n, sec = 0;
        if (!TryStrToInt(tp[0], h) || !TryStrToInt(tp[1], n) || (tp.size() == 3 && !TryStrToInt(tp[2], sec)))
            return false;
        // With AM or PM the hour must be 1..12; 12 PM stays 12 and 12 AM becomes 0. Without
        // either, the hour is read as a 24-hour value and TryEncodeTime decides.
        if ((pm || am) && (h < 1 || h > 12))
            return false;
        if (pm && h < 12) h += 12;
        if (am && h == 12) h = 0;
        if (!TryEncodeTime(h, n, sec, 0, time))
            return false;
    }
    value = CombineDateTime(date, time);
    return true;
}

} // namespace pm
