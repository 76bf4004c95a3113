/*
 * Keeps track of which desks, each a user, computer and process, have a report open, and which
 * desk holds a report's single filing lock, using rows in the OpenReports and FilingLocks tables.
 * Opening a report adds a marker row whose SeenOn RenewReportMark keeps current, and
 * UnmarkReportOpen deletes it. ReportOpenElsewhere lists other desks' markers and deletes those
 * HoldLeftBehind judges stale. TakeFilingLock inserts the lock row, clearing a stale one or this
 * desk's own, and ReleaseFilingLock deletes it. The Text functions turn holders into the messages
 * the user sees.
 */
#include "data/reportlocks.h"

#include "data/driver.h"

#include "components/formatting.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace pm {

namespace {

std::optional<TDesk>& DeskForTests()
{
    static std::optional<TDesk> desk;
    return desk;
}

QString LoginName()
{
    // Prefers the account name of the effective user from the password database, then the USER
    // variable, then "unknown".
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("unknown") : user;
}

bool ProcessRunning(int64_t pid)
{
    // Zero or negative values would make kill address process groups, and larger ones do not fit
    // pid_t, so these never count as running.
    if (pid <= 0 || pid > 0x7fffffff) return false;
    // Signal 0 only checks that the process exists; EPERM means it exists under another user, so
    // it still counts as running.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// FilingLocks has a single time column, so its callers pass TakenOn as both since and seen.
TDeskHold ReadHold(TDataSet& q, const char* idColumn, const char* sinceColumn, const char* seenColumn)
{
    TDeskHold h;
    h.id = q.FieldByName(idColumn).AsInteger();
    h.desk.user = q.FieldByName("UserName").AsString();
    h.desk.computer = q.FieldByName("Computer").AsString();
    h.desk.processId = q.FieldByName("ProcessID").AsInteger();
    h.since = q.FieldByName(sinceColumn).AsDateTime();
    h.seen = q.FieldByName(seenColumn).AsDateTime();
    return h;
}

void WriteDesk(TDataSet& q, const TDesk& desk)
{
    // Cut to 64 characters, the same limit ThisDesk applies to the combined user text.
    q.FieldByName("UserName").SetAsString(desk.user.left(64));
    q.FieldByName("Computer").SetAsString(desk.computer.left(64));
    q.FieldByName("ProcessID").SetAsInteger(desk.processId);
}

bool SameDesk(const TDesk& a, const TDesk& b)
{
    // The user name is not compared: the same process on the same computer, ignoring case, is the
    // same desk.
    return a.computer.compare(b.computer, Qt::CaseInsensitive) == 0 && a.processId == b.processId;
}

QString DeskText(const TDeskHold& h)
{
    return QStringLiteral("%1 on the computer %2 (since %3)")
        .arg(h.desk.user.isEmpty() ? QStringLiteral("someone") : h.desk.user, h.desk.computer,
             FormatDateTime("mm/dd/yyyy h:nn am/pm", h.since));
}

// Removes a row left behind; another desk that removed it first is no fault.
void RemoveLeftBehind(TDataSet& q)
{
    try {
        q.Delete();
    } catch (const ERowChanged&) {
    }
}

} // namespace

void SetThisDeskForTests(std::optional<TDesk> desk)
{
    DeskForTests() = std::move(desk);
}

TDesk ThisDesk(TConnection& connection)
{
    // A desk set for tests replaces the real user, computer and process entirely; passing
    // std::nullopt to SetThisDeskForTests restores them.
    if (DeskForTests()) return *DeskForTests();
    TDesk d;
    d.user = LoginName();
    // On a shared database server, also the role the bookkeeper logs in as.
    if (const QString role = connection.Connected() ? connection.Driver().UserName() : QString(); !role.isEmpty())
        d.user = QStringLiteral("%1 (database user %2)").arg(d.user, role).left(64);
    d.computer = QSysInfo::machineHostName();
    d.processId = int64_t(getpid());
    return d;
}

bool HoldLeftBehind(const TDeskHold& hold, double lifetime, TDateTime now)
{
    // A hold from this computer whose process is gone is left behind at once, however recently it
    // was seen.
    if (hold.desk.computer.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0
        && !ProcessRunning(hold.desk.processId))
        return true;
    // Otherwise SeenOn must lie within lifetime of now on either side, so a clock far ahead also
    // ages a hold out; with lifetime 0.5, seen 10.0 and now 10.7 give 0.7 > 0.5, left behind.
    return now - hold.seen > lifetime || hold.seen - now > lifetime;
}

std::vector<TDeskHold> ReportOpenElsewhere(TConnection& connection, int64_t qrid)
{
    const TDesk me = ThisDesk(connection);
    TDataSet q(connection, QStringLiteral("OpenReports"));
    q.SetSQL(QStringLiteral("SELECT * FROM OpenReports WHERE QRID = :QRID ORDER BY OpenedOn"));
    q.ParamByName("QRID").SetAsInteger(qrid);
    q.Open();
    std::vector<TDeskHold> others, leftBehind;
    const TDateTime now = Now();
    for (q.First(); !q.Eof(); q.Next()) {
        const TDeskHold h = ReadHold(q, "MarkerID", "OpenedOn", "SeenOn");
        // Stale rows are collected even when they are this desk's own, while its live markers are
        // simply skipped.
        if (HoldLeftBehind(h, kOpenMarkLifetime, now)) leftBehind.push_back(h);
        else if (!SameDesk(h.desk, me)) others.push_back(h);
    }
    q.Close();
    // Deleted only after the scan is closed, each by its MarkerID through a separate data set.
    for (const TDeskHold& h : leftBehind) UnmarkReportOpen(connection, h.id);
    return others;
}

int64_t MarkReportOpen(TConnection& connection, int64_t qrid)
{
    TDataSet q(connection, QStringLiteral("OpenReports"));
    // The query only opens the table for Append; elsewhere a marker id of 0 means none was taken.
    q.SetSQL(QStringLiteral("SELECT * FROM OpenReports WHERE MarkerID = 0"));
    q.Open();
    q.Append();
    q.FieldByName("QRID").SetAsInteger(qrid);
    WriteDesk(q, ThisDesk(connection));
    const TDateTime now = Now();
    q.FieldByName("OpenedOn").SetAsDateTime(now);
    q.FieldByName("SeenOn").SetAsDateTime(now);
    q.Post();
    // MarkerID is read back after Post; callers keep it for RenewReportMark and UnmarkReportOpen.
    return q.FieldByName("MarkerID").AsInteger();
}

void RenewReportMark(TConnection& connection, int64_t markId)
{
    if (markId == 0) return;
    TDataSet q(connection, QStringLiteral("OpenReports"));
    q.SetSQL(QStringLiteral("SELECT * FROM OpenReports WHERE MarkerID = :MarkerID"));
    q.ParamByName("MarkerID").SetAsInteger(markId);
    q.Open();
    // A marker already deleted as left behind by another desk is not recreated.
    if (q.IsEmpty()) return;
    q.Edit();
    q.FieldByName("SeenOn").SetAsDateTime(Now());
    q.Post();
}

void UnmarkReportOpen(TConnection& connection, int64_t markId)
{
    if (markId == 0) return;
    TDataSet q(connection, QStringLiteral("OpenReports"));
    q.SetSQL(QStringLiteral("SELECT * FROM OpenReports WHERE MarkerID = :MarkerID"));
    q.ParamByName("MarkerID").SetAsInteger(markId);
    q.Open();
    if (!q.IsEmpty()) RemoveLeftBehind(q);
}

QString OpenElsewhereText(const std::vector<TDeskHold>& holders)
{
    QStringList who;
    for (const TDeskHold& h : holders) who << DeskText(h);
    return QStringLiteral("This report is open at another desk: %1.\n\n"
                          "Open read-only to look at it without changing anything, or Open anyway to work on it "
                          "at the same time (a row you both change is saved only for whoever saves it first; the "
                          "other is told).")
        .arg(who.join(QStringLiteral("; ")));
}

TFilingLockResult TakeFilingLock(TConnection& connection, int64_t qrid)
{
    const TDesk me = ThisDesk(connection);
    TDataSet q(connection, QStringLiteral("FilingLocks"));
    q.SetSQL(QStringLiteral("SELECT * FROM FilingLocks WHERE QRID = :QRID"));
    q.ParamByName("QRID").SetAsInteger(qrid);
    // Each of three rounds reopens the query to see the current row, since other desks may insert
    // or delete between rounds.
    for (int attempt = 0; attempt < 3; ++attempt) {
        q.Close();
        q.Open();
        if (!q.IsEmpty()) {
            const TDeskHold h = ReadHold(q, "LockID", "TakenOn", "TakenOn");
            // A lock this program holds belongs to a filing of it that ends
            // now; one left behind is cleared. Another desk's holds.
            if (!SameDesk(h.desk, me) && !HoldLeftBehind(h, kFilingLockLifetime, Now())) return {0, h};
            // This desk's own lock or a stale one is deleted, and the next round tries to insert
            // again.
            RemoveLeftBehind(q);
            continue;
        }
        q.Append();
        q.FieldByName("QRID").SetAsInteger(qrid);
        WriteDesk(q, me);
        q.FieldByName("TakenOn").SetAsDateTime(Now());
        try {
            // One lock a report: the database refuses a second row, so that
            // of two desks taking it at once one only succeeds.
            q.Post();
        } catch (const EDatabaseError&) {
            q.Cancel();
            q.Close();
            q.Open();
            // With no row present the failure was not a competing insert, so the error is passed
            // on; otherwise the next round reads the winner's row.
            if (q.IsEmpty()) throw;
            continue;
        }
        // Success gives the new LockID and no holder; every refusal gives 0 with the holder.
        return {q.FieldByName("LockID").AsInteger(), std::nullopt};
    }
    q.Close();
    q.Open();
    // After three rounds a row still present is reported as held; with none, the lock could not be
    // taken at all.
    if (!q.IsEmpty()) return {0, ReadHold(q, "LockID", "TakenOn", "TakenOn")};
    throw EDatabaseError(QStringLiteral("The filing lock of the report could not be taken."));
}

void ReleaseFilingLock(TConnection& connection, int64_t lockId)
{
    // A refused take returns 0, so releasing that result does nothing.
    if (lockId == 0) return;
    TDataSet q(connection, QStringLiteral("FilingLocks"));
    q.SetSQL(QStringLiteral("SELECT * FROM FilingLocks WHERE LockID = :LockID"));
    q.ParamByName("LockID").SetAsInteger(lockId);
    q.Open();
    if (!q.IsEmpty()) RemoveLeftBehind(q);
}

QString FilingLockedText(const TDeskHold& holder)
{
    return QStringLiteral("The report was not sent: it is being filed from another desk right now, by %1. "
                          "Wait until that filing has ended, then look at the report's filing history before "
                          "filing it again.")
        .arg(DeskText(holder));
}

} // namespace pm
