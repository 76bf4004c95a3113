#pragma once
// The filed copy: when the department confirms a filing, a PDF of the report
// exactly as it was sent (the recordsets read for the filing, not the record
// as it may have changed since), marked "Filed Electronically" with the
// filing date, kept in the "Filed" folder beside the database, one folder per
// file number, never overwriting an earlier copy.

#include "components/datetime.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pm {

struct TAdtgRecordset;
class TServerSession;

// The folder of all filed copies: "Filed" beside the database file.
QString FiledCopiesFolder(const QString& databasePath);
// "<period yyyy-mm-dd> filed <yyyy-mm-dd hhmmss>.pdf" in the organization's
// folder; " (2)", " (3)" ... before ".pdf" when that name is taken.
QString NewFiledCopyPath(const QString& databasePath, const QString& fileNumber, TDateTime period,
                         TDateTime filedAt);
// The newest copy of the organization's report for the period; empty when
// there is none.
QString NewestFiledCopy(const QString& databasePath, const QString& fileNumber, TDateTime period);

// Writes the copy of the report sent as `sent` (QuarterlyReports,
// QRCashDetail, QRInventoryDetail, QRPrizeDetail). `schemaFrom` is the
// database the recordsets came from (its tables are copied, empty, into a
// scratch database the copy is printed from). The copy is written whole or
// not at all, owner-only in owner-only folders. A copy made later than the
// filing (`copyMadeAt`) says so in its stamp. The path written, or an error
// text.
bool WriteFiledCopy(const std::vector<TAdtgRecordset>& sent, TDateTime filedAt, const QString& databasePath,
                    QString& path, QString& error, TDateTime copyMadeAt = 0);

// At start: every confirmed filing of an organization whose copies are kept
// and whose copy is missing or cut short gets its copy again, made from the
// report as stored now and stamped with the day it was made. Leftovers of
// copies being written are removed. The lines say what was done.
QStringList RemakeMissingFiledCopies(const QString& databasePath, TDateTime now);

// Makes every filing the session confirms leave its copy beside the database
// at databasePath, the outcome told in the session log (the windows and the
// command line alike).
void KeepFiledCopies(TServerSession& session, const QString& databasePath);

} // namespace pm
