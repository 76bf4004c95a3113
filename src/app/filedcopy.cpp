/*
 * Makes and recovers PDF copies of filed quarterly reports, kept under a "Filed" folder beside the
 * database with one subfolder per cleaned file number. WriteFiledCopy builds a scratch SQLite file
 * that has the live database's tables, fills it with only the recordsets sent plus the
 * organization's row, marks the report filed, and prints it through the usual report queries and
 * field engine. NewFiledCopyPath and NewestFiledCopy share one naming scheme of period day, filing
 * time and an optional " (n)". RemakeMissingFiledCopies walks the stored filings and rewrites any
 * copy that is missing or incomplete, and KeepFiledCopies hooks WriteFiledCopy to each filing a
 * session confirms.
 */
#include "app/filedcopy.h"

#include "base/utils.h"
#include "base/wholefile.h"
#include "components/formatting.h"
#include "data/datamodule.h"
#include "data/driver.h"
#include "data/schematext.h"
#include "forms/dfengine.h"
#include "forms/dfprint.h"
#include "print/reportprint.h"
#include "report/quarterlyreport.h"
#include "report/reportprinting.h"
#include "session/adtg.h"
#include "session/reportrecordsets.h"
#include "session/serversession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>

namespace pm {

namespace {

constexpr QFileDevice::Permissions kPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The period's day as it starts every copy's file name, so names sort by period.
QString DayText(TDateTime date)
{
    return FormatDateTime("yyyy-mm-dd", date);
}

// Any character other than a letter, digit or '-' becomes '_', so " AB 12/3 " gives "AB_12_3". A
// blank number gives "_", so the folder is never the Filed folder itself.
QString FolderOf(const QString& databasePath, const QString& fileNumber)
{
    QString safe = fileNumber.trimmed();
    for (QChar& c : safe)
        if (!c.isLetterOrNumber() && c != '-')
            c = '_';
    if (safe.isEmpty())
        safe = "_";
    return QDir(FiledCopiesFolder(databasePath)).filePath(safe);
}

// A value as an SQL literal in the form the database stores it (money as
// its count of 1/10000).
QString Literal(const TAdtgValue& value)
{
    struct TVisit {
        QString operator()(std::monostate) const { return "NULL"; }
        QString operator()(bool v) const { return v ? "1" : "0"; }
        QString operator()(int64_t v) const { return QString::number(v); }
        // NaN and infinities have no SQL literal and are stored as NULL; 17 significant digits let
        // the double be read back unchanged.
        QString operator()(double v) const { return std::isfinite(v) ? QString::number(v, 'g', 17) : "NULL"; }
        QString operator()(Currency v) const { return QString::number(v.Units()); }
        // Embedded quotes are doubled, so it's becomes 'it''s'.
        QString operator()(const QString& v) const { return "'" + QString(v).replace('\'', "''") + "'"; }
        QString operator()(const QByteArray& v) const { return "X'" + QString::fromLatin1(v.toHex()) + "'"; }
        QString operator()(const TAdtgDecimal&) const { return "NULL"; }   // no report table holds one
    };
    return std::visit(TVisit{}, value);
}

// Gathers the CREATE statement of each user table, skipping SQLite's internal tables, as a script
// that gives the scratch file the same empty tables.
QString TablesOf(TConnection& connection)
{
    TDataSet q(connection, "FiledSchema");
    q.SetSQL("SELECT sql FROM sqlite_master WHERE type = 'table' AND sql IS NOT NULL AND name NOT LIKE 'sqlite_%'");
    q.Open();
    QStringList script;
    for (q.First(); !q.Eof(); q.Next())
        script << q.Field(0).AsString() + ";";
    return script.join('\n');
}

} // namespace

QString FiledCopiesFolder(const QString& databasePath)
{
    return QDir(QFileInfo(databasePath).absolutePath()).filePath("Filed");
}

QString NewFiledCopyPath(const QString& databasePath, const QString& fileNumber, TDateTime period,
                         TDateTime filedAt)
{
    const QDir folder(FolderOf(databasePath, fileNumber));
    const QString base = DayText(period) + " filed " + FormatDateTime("yyyy-mm-dd hhnnss", filedAt);
    QString path = folder.filePath(base + ".pdf");
    // The first clash gets " (2)", and the count goes up until the name is free, so an earlier
    // copy is never replaced.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(base + " (" + QString::number(n) + ").pdf");
    return path;
}

QString NewestFiledCopy(const QString& databasePath, const QString& fileNumber, TDateTime period)
{
    const QDir folder(FolderOf(databasePath, fileNumber));
    const QString prefix = DayText(period) + " filed ";
    // The filing time is fixed width, so comparing it as text orders it in time.
    static const QRegularExpression name("^(\\d{4}-\\d\\d-\\d\\d \\d{6})(?: \\((\\d+)\\))?$");
    QString newest;
    std::pair<QString, int> newestKey;
    for (const QFileInfo& f : folder.entryInfoList({prefix + "*.pdf"}, QDir::Files)) {
        // The name carries the filing time; copies of the same second follow in number order.
        const QRegularExpressionMatch m = name.match(f.completeBaseName().mid(prefix.size()));
        if (!m.hasMatch())
            continue;
        // A name with no suffix counts as 1. For the same second, "... (3)" gives (time, 3) and
        // beats the plain name's (time, 1).
        const std::pair<QString, int> key{m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()};
        if (newest.isEmpty() || key > newestKey) {
            newest = f.absoluteFilePath();
            newestKey = key;
        }
    }
    return newest;
}

bool WriteFiledCopy(const std::vector<TAdtgRecordset>& sent, TDateTime filedAt, const QString& databasePath,
                    QString& path, QString& error, TDateTime copyMadeAt)
{
    try {
        // The four recordsets listed in the header are needed, and the first (QuarterlyReports)
        // must hold exactly the one report.
        if (sent.size() != 4 || sent[0].rows.size() != 1) {
            error = "the report as sent is incomplete";
            return false;
        }
        const TAdtgRecordset& header = sent[0];
        auto headerValue = [&](const char* column) -> const TAdtgValue& { return header.Value(0, column); };
        // A header value that is missing or of another type falls back to an empty OrgID, period 0
        // or QRID 0. A QRID of 0 then fails the read-back below.
        const QString orgId = std::holds_alternative<QString>(headerValue("OrgID"))
                                  ? std::get<QString>(headerValue("OrgID")) : QString();
        const TDateTime period = std::holds_alternative<double>(headerValue("Period"))
                                     ? std::get<double>(headerValue("Period")) : 0;
        const int64_t qrid = std::holds_alternative<int64_t>(headerValue("QRID"))
                                 ? std::get<int64_t>(headerValue("QRID")) : 0;

        // A scratch database with the tables of ours, holding only the rows sent.
        QTemporaryDir scratch;
        if (!scratch.isValid()) {
            error = "no temporary folder";
            return false;
        }
        const QString scratchDb = scratch.filePath("Filed.db");
        // The printed schedules carry the organization's name and file number.
        std::vector<TAdtgRecordset> rows = sent;
        {
            TConnection live;
            live.Open(DatabaseWhereOf(databasePath));
            // A server database has the tables of a file made from the base
            // schema and upgraded.
            if (!CreateDatabaseFile(scratchDb, live.IsServer() ? BaseSchemaText() : TablesOf(live), error))
                return false;
            if (live.IsServer())
                TData upgraded([scratchDb] { return scratchDb; });
            // The organization is looked up by FileNumber equal to the report's OrgID, and its row
            // is added as a fifth recordset.
            rows.push_back(QueryRecordset(live, "Organizations",
                                          "SELECT * FROM Organizations WHERE FileNumber = " + Literal(orgId)));
        }
        {
            TConnection c;
            c.Open(scratchDb);
            for (const TAdtgRecordset& rs : rows) {
                QStringList names;
                for (const TAdtgColumn& col : rs.columns)
                    names << "[" + col.name + "]";
                // Each row becomes one INSERT into the recordset's own table, with bracketed
                // column names in the recordset's order.
                for (const TAdtgRow& row : rs.rows) {
                    QStringList values;
                    for (const TAdtgValue& v : row)
                        values << Literal(v);
                    c.ExecRaw("INSERT INTO " + rs.tableName + " (" + names.join(", ") + ") VALUES (" +
                              values.join(", ") + ")");
                }
            }
            // The copy shows the filing the department confirmed.
            c.ExecRaw("UPDATE QuarterlyReports SET eFiled = 1, DateFiled = " + QString::number(filedAt, 'g', 17));
        }

        // From here the copy is printed the way a live report is: the same queries are opened over
        // the scratch file and then located by file number and QRID.
        TData data([scratchDb] { return scratchDb; });
        TQuarterlyReport report(data);
        data.OrgQuery.Open();
        data.OrgQuery.Locate("FileNumber", TValue(orgId));
        TDataSet& qr = data.QRQuery;
        qr.ParamByName("OrgIDParam").SetAsString(orgId);
        qr.Open();
        if (!qr.Locate("QRID", TValue(qrid))) {
            error = "the report as sent could not be read back";
            return false;
        }
        report.SelectDefinition();
        // The detail queries take the report id as text through their "QReport" parameter, and the
        // totals are worked out once they are open.
        for (TDataSet* ds : {&data.CashQuery, &data.InvQuery, &data.PrizeQuery}) {
            ds->ParamByName("QReport").SetAsString(QString::number(qrid));
            ds->Open();
        }
        data.CalcCashTotals();
        data.CalcInventoryTotals();
        data.CalcPrizeTotals();
        // The pages as sent: stored lines stay as they are; the lines that are
        // not stored (page 3's copy of the sales, Schedule B's total...) are
        // worked out from them.
        TDFEngine& engine = report.Engine;
        TQuarterlyReport::PostUnstoredSales(engine, double(data.TotGrossSales), double(data.TotPaperSales));
        engine.BuildCalcOrder();
        // The loop runs over a copy of CalcOrder taken before any field is calculated. Fields with
        // a FieldLink keep their stored values, and only unlinked lines are computed.
        for (const auto& entry : std::vector(engine.CalcOrder))
            if (entry.second->FieldLink().isEmpty())
                engine.CalculateField(entry.second);

        // A copy made later from the stored report says so: the report may
        // have changed since it was sent.
        const QString stamp = "Filed Electronically " + FormatDateTime("mm/dd/yyyy hh:nn", filedAt) +
                              (copyMadeAt > 0 ? " (copy made " + FormatDateTime("mm/dd/yyyy", copyMadeAt) + ")"
                                              : QString());

        // The name is chosen only after the report has been read back, just before writing, so the
        // free-name check is as recent as possible.
        path = NewFiledCopyPath(databasePath, orgId, period, filedAt);
        // Schedule D names winners by their SSN's last digits: the copies are
        // the user's alone, as the database is.
        const QString folder = QFileInfo(path).absolutePath();
        // The shared Filed folder is made private first and then the organization's folder inside
        // it.
        if (!MakePrivateFolder(FiledCopiesFolder(databasePath), kPrivateFolder) ||
            !MakePrivateFolder(folder, kPrivateFolder)) {
            error = "cannot make the folder " + folder;
            return false;
        }
        if (!SaveReportPdf({engine, data, report.NewLayout, {}, stamp, ReportPdfTitle(report)}, path, kPrivateFile,
                           &error))
            return false;
        return true;
    } catch (const EDatabaseError& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    return false;
}

QStringList RemakeMissingFiledCopies(const QString& databasePath, TDateTime now)
{
    QStringList lines;
    const QDir filed(FiledCopiesFolder(databasePath));
    // With no Filed folder, no copies are kept at all, and the database is not even opened.
    if (!filed.exists())
        return lines;
    try {
        TConnection live;
        live.Open(DatabaseWhereOf(databasePath));
        TDataSet q(live, "FiledReports");
        q.SetSQL("SELECT QRID, OrgID, Period, DateFiled FROM QuarterlyReports WHERE eFiled <> 0 AND DateFiled IS NOT NULL");
        q.Open();
        // An organization with several filings has its folder tightened and cleared of partial
        // files only once.
        QSet<QString> swept;
        for (q.First(); !q.Eof(); q.Next()) {
            const QString orgId = q.FieldByName("OrgID").AsString();
            const QDir folder(FolderOf(databasePath, orgId));
            // Only where copies are kept: a filing from before they were has none to miss.
            if (!folder.exists())
                continue;
            if (!swept.contains(folder.path())) {
                swept.insert(folder.path());
                MakePrivateFolder(folder.path(), kPrivateFolder);
                // Hidden files are listed too, so leftovers of writes that were cut short are
                // found and removed before any copy is judged.
                for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
                    if (IsPartialFileName(name))
                        QFile::remove(folder.filePath(name));
            }
            const TDateTime filedAt = q.FieldByName("DateFiled").AsDateTime();
            const QString base = DayText(q.FieldByName("Period").AsDateTime()) + " filed " +
                                 FormatDateTime("yyyy-mm-dd hhnnss", filedAt);
            bool whole = false;
            // This matches the plain name and every numbered one for the same filing second.
            for (const QString& name : folder.entryList({base + ".pdf", base + " (*).pdf"}, QDir::Files)) {
                const QString copy = folder.filePath(name);
                // One complete copy is enough. Each complete copy is set owner-only again, and
                // incomplete ones are deleted.
                if (PdfFileComplete(copy)) {
                    whole = true;
                    QFile::setPermissions(copy, kPrivateFile);
                } else {
                    // Cut short by a full disk or a killed program: never opened as the copy.
                    QFile::remove(copy);
                }
            }
            if (whole)
                continue;
            std::vector<TAdtgRecordset> stored;
            const QString qrid = QString::number(q.FieldByName("QRID").AsInteger());
            // The stored report is read again stream by stream, so it reflects the record as it is
            // now.
            for (const TReportStream& stream : ReportStreams())
                stored.push_back(QueryRecordset(live, stream.table, ReportQueryText(stream.table, qrid)));
            QString path, error;
            // Passing now as copyMadeAt marks the stamp as a later copy. A failure only adds a
            // line, and the next filing is still tried.
            if (WriteFiledCopy(stored, filedAt, databasePath, path, error, now))
                lines << "Filed copy made again from the stored report: " + QDir::toNativeSeparators(path);
            else
                lines << "Unable to make the missing filed copy of the report " + qrid + ": " + error;
        }
    } catch (const EDatabaseError& e) {
        // A failing query or connection ends the whole sweep with one line.
        lines << "Unable to look for missing filed copies: " + e.Message();
    } catch (const std::exception& e) {
        lines << "Unable to look for missing filed copies: " + QString::fromUtf8(e.what());
    }
    return lines;
}

void KeepFiledCopies(TServerSession& session, const QString& databasePath)
{
    // session is captured by reference and the path by value. The copy uses the default copyMadeAt
    // of 0, so its stamp shows only the filing time.
    session.ReportFiled = [&session, databasePath](const std::vector<TAdtgRecordset>& sent, TDateTime filedAt) {
        QString path, error;
        if (WriteFiledCopy(sent, filedAt, databasePath, path, error))
            session.AddLogLine("Filed copy saved: " + QDir::toNativeSeparators(path));
        else
            session.AddLogLine("Unable to save the filed copy: " + error);
    };
}

} // namespace pm
