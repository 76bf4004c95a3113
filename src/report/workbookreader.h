#pragma once
// What the format readers of report/workbook.h share, and nothing outside
// them uses: the values as the files write them (ISO dates and durations,
// Excel serials, numbers), merged areas, the messages of a sheet too large,
// and the zipped readers' entries behind ReadXlsxBytes and ReadOdsBytes.

#include "report/workbook.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace pm::wb {

class TZipReader;

// "hh:mm:ss(.fff)" as a fraction of a day.
bool TimeFraction(QStringView t, double& out);
// "2016-07-01", "2016-07-01T13:45:00", "2016-07-01 13:45:00" as a day
// number (days since 30 December 1899); a zone after the time is dropped.
bool IsoDateTime(QStringView text, double& out);
// An OpenDocument duration "PT13H45M00S" (or "P1DT2H") as days.
bool IsoDuration(QStringView text, double& out);
// An Excel serial (1900 or 1904 date system) as a day number.
double FromExcelSerial(double serial, bool date1904);
// A finite number; ok false for anything else.
double ParseNumber(QStringView text, bool& ok);

// Empties the cells a merged area covers (all but its top-left cell); false
// with a message when a hostile file makes that too much work.
bool ApplyMerges(TSheet& sheet, QString& error);
// "the sheet \"x\" is too large to import".
QString TooLarge(const TSheet& sheet);

// What the child process that runs FreeXL sends back through its pipe, and
// its reading in the program: a reply that does not read (a child gone wrong
// on a damaged file) makes the file unreadable, never more.
QByteArray EncodeXlsReply(bool ok, const QString& error, const TWorkbook& book);
bool DecodeXlsReply(const QByteArray& in, TWorkbook& book, QString& error);

// The readers of an opened archive (workbookxlsx.cpp, workbookods.cpp).
bool ReadXlsxArchive(const TZipReader& zip, TWorkbook& book, QString& error);
bool ReadOdsArchive(const TZipReader& zip, TWorkbook& book, QString& error);

} // namespace pm::wb
