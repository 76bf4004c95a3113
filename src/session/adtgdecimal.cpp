// The exact decimals of Decimal columns: a 96-bit magnitude, a sign and a
// scale of up to 28 digits, made from units, doubles or texts.
#include "session/adtg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pm {

namespace {

// The mantissa as hi:lo, multiplied or divided by small numbers.
struct U96 {
    // The 96-bit magnitude is split as the 32 high bits in hi and the 64 low bits in lo, the same
    // layout as TAdtgDecimal, so values can be copied between them directly.
    uint32_t hi = 0;
    uint64_t lo = 0;

    bool IsZero() const { return hi == 0 && lo == 0; }
    // *= m + add; false on overflow beyond 96 bits.
    bool MulAdd(uint32_t m, uint32_t add)
    {
        // hi:lo is below 2^96 and m is below 2^32, so the product plus add always fits in 128
        // bits; any bit at 96 or above therefore means real overflow. For example, Parse of "12.5"
        // takes the mantissa through 1, 12 and 125.
        const unsigned __int128 v = ((unsigned __int128)hi << 64 | lo) * m + add;
        if (v >> 96)
            return false;
        hi = uint32_t(v >> 64);
        lo = uint64_t(v);
        return true;
    }
    // /= d, the remainder returned.
    uint32_t Div(uint32_t d)
    {
        unsigned __int128 v = (unsigned __int128)hi << 64 | lo;
        // The remainder is taken before v is divided, because the division replaces v.
        const uint32_t rem = uint32_t(v % d);
        v /= d;
        hi = uint32_t(v >> 64);
        lo = uint64_t(v);
        return rem;
    }
};

} // namespace

TAdtgDecimal TAdtgDecimal::FromUnits(int64_t units, uint8_t scale)
{
    TAdtgDecimal d;
    // Scales above 28 are cut to 28. The magnitude is negated in unsigned arithmetic, so INT64_MIN
    // gives 2^63 without signed overflow; hi is always 0.
    d.scale = std::min<uint8_t>(scale, 28);
    d.negative = units < 0;
    d.lo = units < 0 ? uint64_t(0) - uint64_t(units) : uint64_t(units);
    return d;
}

std::optional<TAdtgDecimal> TAdtgDecimal::FromDouble(double value, uint8_t scale)
{
    // Scales above 18 are refused. Otherwise FromDouble(6.25, 4) rounds 62500.0 to 62500 units.
    if (!std::isfinite(value) || scale > 18)
        return std::nullopt;
    const double scaled = std::nearbyint(value * std::pow(10.0, scale));
    // Written as a negated less-than so that a product that became infinite is also rejected. The
    // bound 9.2e18 lies below 2^63, which keeps the int64_t conversion defined.
    if (!(std::fabs(scaled) < 9.2e18))
        return std::nullopt;
    return FromUnits(int64_t(scaled), scale);
}

std::optional<TAdtgDecimal> TAdtgDecimal::Parse(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    TAdtgDecimal d;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        d.negative = t[i] == '-';
        ++i;
    }
    U96 m;
    bool digits = false, point = false;
    int scale = 0;
    for (; i < t.size(); ++i) {
        const QChar ch = t[i];
        // A second point is not taken here; it falls through to the digit test and makes the text
        // invalid. "5." gives scale 0, ".5" gives scale 1, and "." alone has no digits and fails.
        if (ch == '.' && !point) {
            point = true;
            continue;
        }
        if (ch < '0' || ch > '9')
            return std::nullopt;
        digits = true;
        if (point && ++scale > 28)
            return std::nullopt;
        if (!m.MulAdd(10, uint32_t(ch.unicode() - '0')))
            return std::nullopt;
    }
    if (!digits)
        return std::nullopt;
    d.scale = uint8_t(scale);
    d.hi = m.hi;
    d.lo = m.lo;
    // "-0.00" becomes a plain zero, so equal values compare equal.
    if (m.IsZero())
        d.negative = false;
    return d;
}

QString TAdtgDecimal::ToString() const
{
    U96 m{hi, lo};
    QString digits;
    do {
        // do/while writes at least one digit, so zero prints as "0".
        digits.prepend(QChar('0' + char(m.Div(10))));
    } while (!m.IsZero());
    // Leading zeros are added until a digit stands before the point: mantissa 5 with scale 3
    // becomes "0005", then "0.005".
    while (digits.size() <= scale)
        digits.prepend('0');
    if (scale)
        digits.insert(digits.size() - scale, '.');
    if (negative && (hi || lo))
        digits.prepend('-');
    return digits;
}

double TAdtgDecimal::ToDouble() const
{
    // 2^64 weights hi. Mantissas wider than 53 bits lose precision.
    const double m = double(hi) * 18446744073709551616.0 + double(lo);
    const double v = m / std::pow(10.0, scale);
    return negative ? -v : v;
}

std::optional<int64_t> TAdtgDecimal::Units() const
{
    // Values below -INT64_MAX, including -2^63, also give nullopt, because lo is limited to
    // INT64_MAX.
    if (hi || lo > uint64_t(INT64_MAX))
        return std::nullopt;
    return negative ? -int64_t(lo) : int64_t(lo);
}

} // namespace pm
