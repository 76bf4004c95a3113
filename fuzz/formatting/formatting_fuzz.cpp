// Patterns come from form definitions and grid columns, values from the
// database and the wire, texts from the keyboard and spreadsheets: every
// routine must finish on any of them with a sane result. The first byte picks
// the routine, the next eight are the value, the rest is the pattern or text.
#include "components/entry.h"
#include "components/formatting.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

// Formatting never invents characters: no NUL appears unless the pattern has
// one, and the text stays within what the value's digits and the pattern's
// expansions ("c" is the longest) can make.
void CheckFormatted(const QString& pattern, const QString& text)
{
    if (!pattern.contains(QChar(0)))
        Check(!text.contains(QChar(0)));
    Check(text.size() <= 24 * pattern.size() + 1200);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    const uint8_t selector = data[0];
    uint64_t bits;
    std::memcpy(&bits, data + 1, 8);
    double value;
    std::memcpy(&value, &bits, 8);
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 9), qsizetype(size - 9));

    switch (selector % 8) {
    case 0:
        CheckFormatted(text, pm::FormatFloat(text, value));
        break;
    case 1:
        CheckFormatted(text, pm::FormatCurr(text, pm::Currency::FromUnits(int64_t(bits))));
        break;
    case 2:
        CheckFormatted(text, pm::FormatDateTime(text, value));
        break;
    case 3: {
        pm::NormalizeDate(text);
        pm::TDateTime date = 12345.5;
        if (pm::ParseDate(text, date)) {
            // A read date is a whole day the platform can build again.
            Check(date == std::trunc(date));
            int y, m, d;
            pm::DecodeDate(date, y, m, d);
            Check(y >= 1 && y <= 9999);
            Check(pm::DateOrZero(text) == date);
        } else {
            Check(date == 12345.5);
        }
        pm::EndOfQuarter(value);
        pm::EndOfMonth(value);
        break;
    }
    case 4: {
        pm::NormalizeTime(text);
        pm::TDateTime when = std::isfinite(value) && std::fabs(value) < 2.9e6 ? value : 0;
        const pm::TDateTime before = when;
        if (pm::ParseTime(text, when)) {
            Check(std::isfinite(when));
            Check(pm::DateOf(when) == pm::DateOf(before));
        } else {
            Check(when == before);
        }
        break;
    }
    case 5:
        Check(std::isfinite(pm::ParseAmount(text)));
        break;
    case 6:
        pm::StrToIntOrZero(text);
        CheckFormatted(text, pm::FormatRounded(text, value));
        break;
    case 7: {
        QString name;
        QStringList args;
        const QString call = pm::ParseFunctionCall(text, name, args);
        Check(call.isEmpty() || text.contains(call));
        break;
    }
    }
    return 0;
}
