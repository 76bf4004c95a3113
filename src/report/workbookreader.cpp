// The helpers every format reader shares (dates, numbers, merged areas).
#include "report/workbookreader.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pm::wb {

namespace {

// Day number of a date (days since 30 December 1899).
bool DayNumber(int year, int month, int day, double& out)
{
    const QDate d(year, month, day);
    if (!d.isValid())
        return false;
    out = double(QDate(1899, 12, 30).daysTo(d));
    return true;
}


} // namespace

// "hh:mm:ss(.fff)" as a fraction of a day.
bool TimeFraction(QStringView t, double& out)
{
    const auto parts = t.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    bool ok1 = false, ok2 = false, ok3 = true;
    const int h = parts[0].toInt(&ok1);
    const int m = parts[1].toInt(&ok2);
    double s = 0;
    if (parts.size() == 3) {
        // Seconds may carry a fraction and a zone ("05.000Z", "05+02:00" is
        // already split above); the zone is ignored.
        QStringView sec = parts[2];
        qsizetype end = 0;
        while (end < sec.size() && (sec[end].isDigit() || sec[end] == u'.'))
            ++end;
        s = sec.left(end).toDouble(&ok3);
    }
    if (!ok1 || !ok2 || !ok3 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s >= 61)
        return false;
    out = (h * 3600.0 + m * 60.0 + s) / 86400.0;
    return true;
}

// "2016-07-01", "2016-07-01T13:45:00", "2016-07-01 13:45:00".
bool IsoDateTime(QStringView text, double& out)
{
    text = text.trimmed();
    if (text.size() < 10)
        return false;
    const QDate d = QDate::fromString(text.left(10).toString(), Qt::ISODate);
    double day = 0;
    if (!d.isValid() || !DayNumber(d.year(), d.month(), d.day(), day))
        return false;
    double fraction = 0;
    if (text.size() > 10) {
        if (text[10] != u'T' && text[10] != u' ')
            return false;
        QStringView rest = text.mid(11);
        // A zone after the time ("Z", "+02:00", "-05:00") is dropped.
        qsizetype zone = rest.indexOf(u'Z');
        if (zone < 0) {
            zone = rest.indexOf(u'+');
            const qsizetype minus = rest.indexOf(u'-');
            if (zone < 0 || (minus >= 0 && minus < zone))
                zone = minus;
        }
        if (zone >= 0)
            rest = rest.left(zone);
        if (!TimeFraction(rest, fraction))
            return false;
    }
    out = day >= 0 ? day + fraction : day - fraction;
    return true;
}

// An OpenDocument duration "PT13H45M00S" (or "P1DT2H") as days.
bool IsoDuration(QStringView text, double& out)
{
    static const QRegularExpression re(
        QStringLiteral("^-?P(?:(\\d{1,6})D)?(?:T(?:(\\d{1,9})H)?(?:(\\d{1,9})M)?(?:(\\d{1,9}(?:\\.\\d*)?)S)?)?$"));
    const auto m = re.match(text.trimmed().toString());
    if (!m.hasMatch())
        return false;
    const double days = m.capturedView(1).toDouble();
    const double hours = m.capturedView(2).toDouble();
    const double minutes = m.capturedView(3).toDouble();
    const double seconds = m.capturedView(4).toDouble();
    out = days + (hours * 3600 + minutes * 60 + seconds) / 86400.0;
    if (text.trimmed().startsWith(u'-'))
        out = -out;
    return std::isfinite(out);
}

// An Excel serial (1900 date system) as a day number: Excel counts the
// 29 February 1900 that never was, so serials before March 1900 are one
// day early against ours.
double FromExcelSerial(double serial, bool date1904)
{
    if (date1904)
        return serial + 1462;
    if (serial >= 1 && serial < 60)
        return serial + 1;
    return serial;
}

double ParseNumber(QStringView text, bool& ok)
{
    const double v = text.trimmed().toDouble(&ok);
    if (ok && !std::isfinite(v))
        ok = false;
    return v;
}

// Empties the cells a merged area covers (all but its top-left cell). The
// work is bounded: areas are clipped to the used extent, and overlapping
// areas in a hostile file end the reading.
bool ApplyMerges(TSheet& sheet, QString& error)
{
    qint64 work = 0;
    for (const TCellRange& m : sheet.Merges) {
        const int bottom = std::min(m.Bottom, sheet.RowCount() - 1);
        const int right = std::min(m.Right, sheet.ColumnCount() - 1);
        for (int r = m.Top; r <= bottom; ++r) {
            for (int c = m.Left; c <= right; ++c) {
                if (++work > 2 * TSheet::kMaxCells) {
                    error = "the sheet \"" + sheet.Name + "\" has too many merged cells";
                    return false;
                }
                if ((r != m.Top || c != m.Left) && !sheet.Cell(r, c).IsEmpty())
                    sheet.SetCell(r, c, TCell());
            }
        }
    }
    return true;
}

QString TooLarge(const TSheet& sheet)
{
    return "the sheet \"" + sheet.Name + "\" is too large to import";
}

} // namespace pm::wb
