#pragma once
// Several desks on one database: which desk has a report open in its report
// window (open-report marks), and which desk is filing a report now (the
// filing lock). Both live in tables of their own, OpenReports and
// FilingLocks, never in the tables that filing sends.
//
// A mark or lock left by a program that ended without removing it (a crash,
// a power cut) is recognised and removed: on the same computer when its
// process is gone; from any computer when it is older than its limit (a
// window's mark is renewed every few minutes while the window is open).

#include "components/datetime.h"
#include "data/dataset.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace pm {

// Who works at a desk: the database user (the server's role, or on a file
// the login name), the computer and the program's process.
struct TDesk {
    QString user;
    QString computer;
    int64_t processId = 0;
};

// This desk on a connection.
TDesk ThisDesk(TConnection& connection);

// A mark or lock of some desk.
struct TDeskHold {
    int64_t id = 0;
    TDesk desk;
    TDateTime since = 0;
    TDateTime seen = 0;   // last renewed (a lock: when taken)
};

// How old a mark or lock may grow before it counts as left behind (days).
inline constexpr double kOpenMarkLifetime = 10.0 / (24 * 60);   // ten minutes
inline constexpr double kOpenMarkRenewal = 2.0 / (24 * 60);     // renewed every two minutes
inline constexpr double kFilingLockLifetime = 30.0 / (24 * 60); // half an hour

// Whether a hold is left behind by a program that is gone (at now).
bool HoldLeftBehind(const TDeskHold& hold, double lifetime, TDateTime now);

// The desks other than this one that have the report open (marks left
// behind are removed on the way).
std::vector<TDeskHold> ReportOpenElsewhere(TConnection& connection, int64_t qrid);
// Marks the report open at this desk; the mark's id.
int64_t MarkReportOpen(TConnection& connection, int64_t qrid);
// Renews a mark (the window is still open); removes it.
void RenewReportMark(TConnection& connection, int64_t markId);
void UnmarkReportOpen(TConnection& connection, int64_t markId);

// The question asked before opening a report open elsewhere.
QString OpenElsewhereText(const std::vector<TDeskHold>& holders);

// Takes the filing lock of a report, atomically: the lock's id, or the desk
// that holds it. A lock of this same program is taken over.
struct TFilingLockResult {
    int64_t lockId = 0;                 // non-zero: taken
    std::optional<TDeskHold> heldBy;    // else: who files the report now
};
TFilingLockResult TakeFilingLock(TConnection& connection, int64_t qrid);
void ReleaseFilingLock(TConnection& connection, int64_t lockId);

// What the second desk is told.
QString FilingLockedText(const TDeskHold& holder);

// Tests stand for another computer or another program through these.
void SetThisDeskForTests(std::optional<TDesk> desk);

} // namespace pm
