#pragma once
// Filings the department confirmed that the database could not record (it
// was locked by another program, or the disk was full): each is kept in a
// small journal file beside the database and written into the report's row
// at the next chance, so that a filed report never shows as unfiled.
//
// The journal is a text file, one confirmation per line:
//   <QRID> <tab> <DateFiled as the day number>
// appended and flushed to the disk before the user is told.

#include "components/datetime.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace pm {

class TConnection;

struct TJournalledFiling {
    int64_t qrid = 0;
    TDateTime filedAt = 0;
};

// "<database file>.confirmed", beside the database.
QString ConfirmationJournalPath(const QString& databasePath);

// Appends the confirmation to the journal (made owner-only); false with the
// reason when even that failed.
bool JournalConfirmation(const QString& databasePath, int64_t qrid, TDateTime filedAt, QString& error);

// The confirmations waiting in the journal (unreadable lines are skipped).
std::vector<TJournalledFiling> JournalledFilings(const QString& databasePath);

// Marks every journalled report filed (eFiled, DateFiled) in one transaction
// and then removes the journal. Returns how many were applied; on a database
// error the journal stays for the next chance and `error` says why.
int ApplyConfirmationJournal(TConnection& connection, QString& error);

// The sentence the user reads when a confirmation could not be recorded.
QString UnrecordedFilingText(const QString& reason);

} // namespace pm
