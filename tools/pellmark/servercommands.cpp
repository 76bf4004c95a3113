// The commands that hold a session with the department's server: filing a
// report, checking vouchers and adding an organization. They run the server
// session the windows run, with the command line answering its prompts.
#include "cli.h"

#include "app/filedcopy.h"
#include "app/orgforms.h"
#include "base/passwordvault.h"
#include "base/utils.h"
#include "components/formatting.h"
#include "data/datamodule.h"
#include "report/reportcheck.h"
#include "session/protocol.h"
#include "session/serversession.h"
#include "session/storedpassword.h"

#include <QEventLoop>
#include <QPointer>

namespace pm::cli {

namespace {

QString FileNumberArgument(const QString& text)
{
    const QString cleaned = CleanFileNumber(text.trimmed());
    if (cleaned.isEmpty())
        throw TUsageError{"\"" + text + "\" is not a file number: \"pellmark orgs\" lists them"};
    return cleaned;
}

// One session of the server session, run to its end on the event loop.
class TSessionRun {
public:
    explicit TSessionRun(TContext& context) : context_(context), Session(context.Data())
    {
        Session.ServerHost = [this] { return context_.ServerHost(); };
        Session.ServerPort = [this] { return context_.ServerPort(); };
        Session.DeadlineMs = context.Settings.sessionDeadlineSeconds * 1000;
        // The failure is told in one line of our own, not in the log's tail.
        Session.LogVisible = [] { return true; };
        const bool verbose = context.Options.verbose;
        QObject::connect(&Session, &TServerSession::logLine, &Session, [verbose](const QString& text) {
            if (verbose)
                Err(text);
        });
        QObject::connect(&Session, &TServerSession::concluded, &Session, [this](const TSessionOutcome& outcome) {
            if (!outcome.failure.isEmpty())
                Errors << outcome.failure;
        });
        QObject::connect(&Session, &TServerSession::box, &Session, [this](TSessionBox kind, const QString& text) {
            if (kind == TSessionBox::Error) {
                Errors << text;
            } else if (kind == TSessionBox::Information) {
                // The department's notices are for the bookkeeper: always shown.
                for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
                    Err("pellmark: notice from the department: " + line);
            }
        });
    }

    // Starts the session through `start` and waits for its end; false when
    // no session was started.
    bool Run(const std::function<void()>& start)
    {
        bool ended = false;
        QEventLoop loop;
        const QMetaObject::Connection connection = QObject::connect(&Session, &TServerSession::ended, &loop, [&] {
            ended = true;
            loop.quit();
        });
        start();
        if (!ended && Session.SessionActive())
            loop.exec();
        QObject::disconnect(connection);
        return ended;
    }

    bool Said(const char* text) const { return Session.Log().contains(QLatin1String(text)); }

    // Why the session did not do its work, with what to do about it.
    QString Reason(const QString& fileNumber) const
    {
        switch (Session.LastEnd()) {
        case TSessionEnd::SocketError: {
            QString code;
            for (const QString& line : Session.Log())
                if (line.startsWith(QLatin1String("Socket Error: ")))
                    code = line;
            return QStringLiteral("cannot reach the department's server at %1:%2 (%3): check that it runs, or give "
                                  "--host and --port (DORServer and Port in the settings)")
                .arg(context_.ServerHost())
                .arg(context_.ServerPort())
                .arg(code);
        }
        case TSessionEnd::LoginRefused:
            return "the server refused the login of the file number " + fileNumber +
                   " (Server Login Failed.): check the password";
        case TSessionEnd::Stalled:
        {
            // The connection was made: the server is there but does not go on.
            QString how = LastLogLine().section(QLatin1String("stopped answering"), 1);
            if (how.endsWith('.'))
                how.chop(1);
            return QStringLiteral("the department's server at %1:%2 stopped answering%3; try again later")
                .arg(context_.ServerHost())
                .arg(context_.ServerPort())
                .arg(how);
        }
        case TSessionEnd::ServerClosed:
            return QStringLiteral("the server closed the connection before the end of the session: try again later");
        default:
            break;
        }
        if (!Errors.isEmpty())
            return "the session failed: " + Errors.join("; ");
        QString last;
        for (const QString& line : Session.Log())
            if (line != QLatin1String("Disconnected.") && line != QLatin1String("Done.") && !line.startsWith("Connect"))
                last = line;
        return "the server did not do it" + (last.isEmpty() ? QString() : " (its last word: \"" + last + "\")") +
               ": run the command again with --verbose to see the session";
    }

    QString LastLogLine() const
    {
        for (qsizetype i = Session.Log().size() - 1; i >= 0; --i)
            if (Session.Log()[i] != QLatin1String("Disconnected.") && Session.Log()[i] != QLatin1String("Done."))
                return Session.Log()[i];
        return QString();
    }

    TContext& context_;
    TServerSession Session;
    QStringList Errors;
};

} // namespace

int CmdFile(TContext& context, const QStringList& args)
{
    const int64_t qrid = ParseQrid(args[0]);
    TData& data = context.Data();
    const QString fileNumber = RequireReport(data, qrid);
    // As eFile: the check first. Its errors ask "File anyway?" (asked on a
    // terminal, answered no without one); its warnings join the confirmation.
    const TFilingCheck check = CheckBeforeFiling(data, qrid, false);
    if (!check.Proceed)
        throw TFailure{QStringLiteral("the report %1 has errors (listed above), nothing was sent: correct them "
                                      "(\"pellmark check %1\" lists them), or file from a terminal to answer "
                                      "\"File anyway?\"")
                           .arg(qrid)};
    TSessionRun run(context);
    // Every confirmed filing leaves its copy beside the database, as in the windows.
    KeepFiledCopies(run.Session, data.ADOConnection.Path());
    run.Session.ConfirmPassword = [&context](const QString& message) -> QString {
        // The text exactly as the confirmation window shows it.
        Err(QString(message).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        if (!context.Options.yes) {
            if (!TContext::InputIsTerminal())
                throw TUsageError{QStringLiteral("filing needs --yes when standard input is not a terminal: read the "
                                                 "text above, then run \"pellmark --yes file QRID\"")};
            if (!TContext::AskYesNo(QStringLiteral("File the report? [y/N] ")))
                throw TFailure{QStringLiteral("filing cancelled: nothing was sent")};
        }
        return context.ReadPassword(QStringLiteral("Password: "));
    };
    if (!run.Run([&] { run.Session.FileReport(qrid, check.ConfirmationNote); }))
        throw TFailure{QStringLiteral("the report %1 was not filed: nothing was sent").arg(qrid)};

    // The outcome in the words the windows use, then the exit status: 0
    // filed, 1 not filed, 3 sent but not confirmed (it may have arrived).
    const TSessionOutcome& outcome = run.Session.Outcome();
    if (!context.Options.verbose) {
        for (const QString& line : run.Session.Log())
            if (line.startsWith(QLatin1String("Filed copy saved: ")) || line.startsWith(QLatin1String("Unable to save the filed copy")))
                Err("pellmark: " + line);
    }
    Err(outcome.text);
    if (!outcome.detail.isEmpty())
        Err(outcome.detail);
    if (outcome.filing == TFilingResult::SentUnconfirmed)
        return kExitUnconfirmed;
    if (outcome.filing != TFilingResult::Confirmed)
        return kExitFailed;
    TDataSet report(data.ADOConnection, QStringLiteral("CliFiled"));
    report.SetSQL(QStringLiteral("SELECT eFiled, DateFiled FROM QuarterlyReports WHERE QRID = :QRID"));
    report.ParamByName("QRID").SetAsInteger(qrid);
    report.Open();
    if (report.IsEmpty() || !report.FieldByName("eFiled").AsBoolean()) {
        // Confirmed, but only the journal beside the database holds it.
        if (!run.Session.UnrecordedFiling().isEmpty())
            throw TFailure{run.Session.UnrecordedFiling()};
        throw TFailure{QStringLiteral("the department confirmed the report %1 but it could not be marked filed").arg(qrid)};
    }
    Out(QStringLiteral("%1\tfiled\t%2").arg(qrid).arg(FormatDateTime("mm/dd/yyyy hh:nn:ss", report.FieldByName("DateFiled").AsDateTime())));
    return kExitOk;
}

int CmdVouchers(TContext& context, const QStringList& args)
{
    const QString fileNumber = FileNumberArgument(args[0]);
    TData& data = context.Data();
    LocateOrganization(data, fileNumber);
    const QString stored = data.OrgQuery.FieldByName("FileNumber").AsString();
    const QString password = context.ReadPassword(QStringLiteral("Password: "));
    TSessionRun run(context);
    run.Run([&] { run.Session.CheckVouchers(password); });
    const TServerSession& session = run.Session;
    const bool ended = session.LastEnd() == TSessionEnd::Normal && run.Errors.isEmpty();
    // A session cut after the voucher data still stored what came.
    if (!ended && !session.VoucherDataReceived())
        throw TFailure{"the vouchers were not checked: " + run.Reason(stored)};
    TDataSet vouchers(data.ADOConnection, QStringLiteral("CliVouchers"));
    vouchers.SetSQL(QStringLiteral("SELECT * FROM Vouchers ORDER BY VoucherNumber"));
    vouchers.Open();
    auto date = [](const TField& field) {
        return field.IsNull() ? QString() : FormatDateTime("mm/dd/yyyy", field.AsDateTime());
    };
    for (vouchers.First(); !vouchers.Eof(); vouchers.Next()) {
        Out(QString::number(vouchers.FieldByName("VoucherNumber").AsInteger()) + '\t' +
            vouchers.FieldByName("VoucherStatus").AsString() + '\t' + date(vouchers.FieldByName("IssueDate")) + '\t' +
            date(vouchers.FieldByName("DueDate")) + '\t' +
            FormatCurr(QStringLiteral("0.00"), vouchers.FieldByName("TaxAmount").AsCurrency()));
    }
    Err("pellmark: " + (session.VoucherDataReceived() ? session.VoucherSummary()
                                                       : QStringLiteral("the department holds no vouchers for ") + stored + "."));
    if (!ended)
        Err("pellmark: the session ended before the server's end of it (" + run.Reason(stored) +
            "); the vouchers above are those that were stored");
    // Every voucher the department sent is stored, or the status says otherwise.
    return session.VouchersSkipped() > 0 || session.VoucherDataCut() ? kExitFailed : kExitOk;
}

int CmdAddOrg(TContext& context, const QStringList& args)
{
    const QString fileNumber = FileNumberArgument(args[0]);
    TData& data = context.Data();
    TDataSet& org = data.OrgQuery;
    if (!org.Active())
        org.Open();
    const TField* column = org.FindField("FileNumber");
    const int width = column && column->Size() > 0 ? column->Size() : kFileNumberWidth;
    if (fileNumber.size() > width)
        throw TUsageError{QStringLiteral("the file number \"%1\" is too long: a file number has at most %2 characters")
                              .arg(fileNumber)
                              .arg(width)};
    auto find = [&data, &fileNumber](TDataSet& own) {
        own.SetSQL(QStringLiteral("SELECT * FROM Organizations WHERE FileNumber = :FileNumber"));
        own.ParamByName("FileNumber").SetAsString(fileNumber);
        own.Open();
        return !own.IsEmpty();
    };
    {
        TDataSet existing(data.ADOConnection, QStringLiteral("CliExisting"));
        if (find(existing))
            throw TFailure{"That file number already exists. (" + existing.FieldByName("FileNumber").AsString() + " " +
                           existing.FieldByName("FullName").AsString() + "; \"pellmark orgs\" lists the organizations)"};
    }
    const QString password = context.ReadPassword(QStringLiteral("Password: "));

    // As "Download Info": the row with its file number and password first,
    // then the organization data transaction fills it.
    try {
        org.Append();
        org.FieldByName("FileNumber").SetAsString(fileNumber);
        org.Post();
    } catch (const EDatabaseError& e) {
        if (org.Active() && org.State() != TDataSetState::Browse)
            org.Cancel();
        throw TFailure{"That file number already exists. (" + e.Message().simplified() + ")"};
    }
    // In the keyring when the desktop has one, else scrambled in the row.
    QString problem;
    StorePassword(org, password, TPasswordChange::NewPassword, DeskPasswordVault(), &problem);
    if (!problem.isEmpty())
        Err("pellmark: the password was stored in the database, scrambled: the keyring refused it (" + problem + ")");
    TSessionRun run(context);
    run.Run([&] { run.Session.NewOrganization(); });

    TDataSet added(data.ADOConnection, QStringLiteral("CliAdded"));
    const bool kept = find(added);
    const QString name = kept ? added.FieldByName("FullName").AsString() : QString();
    if (run.Session.LastEnd() == TSessionEnd::Normal && run.Errors.isEmpty() && !name.isEmpty()) {
        Out(fileNumber + '\t' + name);
        return kExitOk;
    }
    // A script must be able to try again: an organization without its
    // registration data is not kept.
    if (kept) {
        added.Delete();
        ForgetStoredPassword(fileNumber, DeskPasswordVault());
    }
    throw TFailure{"the organization " + fileNumber + " was not added: " + run.Reason(fileNumber)};
}

} // namespace pm::cli
