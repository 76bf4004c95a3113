/*
 * Parses the command line of the windowless Pellmark client, picks the command from a table and
 * runs it on the desktop program's database and settings. RunPellmark reads global options up to
 * the first word without "--" and looks the command up in kCommands. It handles help and version,
 * splits the rest into the command's own options and positional arguments, and checks how many
 * positional arguments there are. Only then does RunCommand start Qt, send message boxes to the
 * terminal and build a TContext, which reads the settings once and opens the database on the first
 * Data() call. Failures travel as TUsageError, TFailure, EDatabaseError or std::exception up to
 * RunPellmark, which prints one line and returns exit status 2 or 1.
 */
#include "cli.h"

#include "app/appinfo.h"
#include "app/orgforms.h"
#include "app/startup.h"
#include "base/inifile.h"
#include "base/msgbox.h"
#include "base/filelocations.h"
#include "base/utils.h"
#include "components/formatting.h"
#include "data/backup.h"
#include "data/datamodule.h"
#include "data/driver.h"
#include "session/confirmationjournal.h"
#include "session/serversession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace pm::cli {

namespace {

// The prefix of every one-line message on standard error, and the name VersionText is given.
const QString kProgram = QStringLiteral("pellmark");

// One row of the command table, which drives lookup, both help texts and argument parsing. minArgs
// and maxArgs count only positional arguments, never options. The option strings hold full names
// with their leading "--".
struct TCommand {
    const char* name;
    const char* synopsis;   // after "pellmark "
    const char* summary;    // one line for the command list
    const char* help;       // the command's own help, after its synopsis
    int minArgs;
    int maxArgs;
    int (*run)(TContext&, const QStringList&);
    const char* valueOptions = "";   // the command's own options with a value, blank-separated
    const char* flagOptions = "";    // and those without
};

// Every command the program knows; the order here is the order MainHelp lists them in. Adding a
// command means a row here and a Cmd function declared in cli.h.
const TCommand kCommands[] = {
    {"orgs", "orgs", "list the organizations: file number, name, play days",
     "Lists every organization of the database, one a line, ordered by name:\n"
     "file number, name and the days it plays, separated by tabs.\n",
     0, 0, CmdOrgs},
    {"reports", "reports FILENUMBER", "list an organization's reports: QRID, period, e-filed, date filed, due, state",
     "Lists the quarterly reports of the organization, one a line, by period:\n"
     "QRID, the quarter's ending date, whether it was filed electronically (yes/no),\n"
     "the date and time it was filed, the date it is due (the last day of the month\n"
     "after the quarter) and its state (draft, has errors, overdue, overdue, has\n"
     "errors, sent without confirmation, filed), separated by tabs.\n",
     1, 1, CmdReports},
    {"new-report", "new-report FILENUMBER PERIOD", "add the report for the quarter of PERIOD; prints its QRID",
     "Adds the quarterly report of the quarter that holds PERIOD to the organization,\n"
     "pre-filled as \"Add New\" in the main window does (name and address, one\n"
     "Schedule A session for every playing day of the quarter), and prints its\n"
     "QRID alone on standard output. PERIOD is any date the program's date entry\n"
     "takes: 09/30/2016, 9/30/16, 9-30-2016, 093016...\n",
     2, 2, CmdNewReport},
    {"check", "check QRID", "check the report for the mistakes the department sends reports back for",
     "Runs the report check on the report as stored (what filing sends) and lists\n"
     "its findings, one a line: errors first, then warnings, each with where it is\n"
     "(\"Error: Page 1, line 1: ...\"). Exit status 1 when it finds errors, 0 when\n"
     "it finds none (warnings alone do not fail).\n",
     1, 1, CmdCheck},
    {"import", "import QRID A|C|D FILE [--sheet NAME] [--range A2:L40] [--clear]",
     "import a block of a workbook into Schedule A, C or D",
     "Imports a block of cells of a workbook (.xls, .xlsx, .ods or .csv) into the\n"
     "report's Schedule A, C or D as the import window does: each row of the block\n"
     "becomes a new row of the schedule, its columns going to the schedule's columns\n"
     "from the left in the order the report window shows them. The report takes\n"
     "the schedule's new totals (as Apply does).\n"
     "  --sheet NAME    the sheet (default: the first)\n"
     "  --range A2:L40  the block (default: the whole used area of the sheet)\n"
     "  --clear         remove the schedule's rows first\n",
     3, 3, CmdImport, "--sheet --range", "--clear"},
    {"pdf", "pdf QRID OUT.pdf", "write the whole report, form pages and schedules, as one PDF",
     "Writes the report as the report window's \"Save as PDF\" does: the report is\n"
     "applied first, then its form pages and the schedules of its layout go into\n"
     "one PDF file.\n",
     2, 2, CmdPdf},
    {"file", "file QRID", "file the report with the department's server",
     "Files the report electronically with the department server of the settings\n"
     "(--host and --port override it). The report check runs first and its\n"
     "findings are shown; with errors nothing is sent unless you answer \"File\n"
     "anyway?\" on a terminal. Then the confirmation text the program shows is\n"
     "printed; on a terminal you are asked to confirm, otherwise --yes is needed.\n"
     "The password comes from standard input or --password-file, never from the\n"
     "command line. What happened to the report is said in one sentence on\n"
     "standard error. Exit status 0 when the department confirmed the report (it\n"
     "is marked filed and a PDF copy of what was filed goes into the folder\n"
     "\"Filed\" beside the database); 1 when it was not filed (not reached,\n"
     "refused, not sent whole); 3 when it was sent but the department did not\n"
     "confirm it: it may have arrived, so ask the department before filing again.\n"
     "Every attempt is kept in the report's filing history.\n",
     1, 1, CmdFile},
    {"vouchers", "vouchers FILENUMBER", "check the vouchers with the server and list them",
     "Checks the organization's bingo card purchase vouchers with the department's\n"
     "server and lists them, one a line: voucher number, status, issue date, due\n"
     "date, tax amount, separated by tabs. The password as for \"file\". Says on\n"
     "standard error how many vouchers were stored and how many skipped; the exit\n"
     "status is 0 when every voucher the department sent was stored, else 1.\n",
     1, 1, CmdVouchers},
    {"add-org", "add-org FILENUMBER", "add an organization with its registration data from the server",
     "Adds the organization by downloading its registration data from the\n"
     "department's server, as \"Add New Organization\" does. Hyphens and blanks in\n"
     "FILENUMBER are dropped. The password comes from standard input or\n"
     "--password-file. When the server cannot be reached or refuses the login,\n"
     "nothing is added. Prints the file number and the downloaded name.\n",
     1, 1, CmdAddOrg},
    {"backup", "backup [FILE]", "copy the database into its Backups folder, or to FILE",
     "Copies the database, consistent even while the program writes to it, into\n"
     "the folder \"Backups\" beside it (named by date and time; older copies are\n"
     "pruned: every copy of the last 14 days, then the newest of each month for\n"
     "12 months), or to FILE, which must not exist yet. Prints the copy's name.\n",
     0, 1, CmdBackup},
    {"backups", "backups", "list the database's backups: date, size, organizations, reports",
     "Lists the copies in the folder \"Backups\" beside the database, newest first,\n"
     "one a line: when it was taken, its size in bytes, how many organizations and\n"
     "reports it holds, and its file, separated by tabs.\n",
     0, 0, CmdBackups},
    {"restore", "restore FILE", "replace the database's records with those of a backup",
     "Replaces everything in the database with the records of the backup FILE,\n"
     "after keeping a copy of the database as it is in the folder \"Backups\". A\n"
     "damaged database is not written to: it is kept beside as\n"
     "\"<name>.damaged-<date>\" and the backup takes its place. Asks on a terminal;\n"
     "otherwise --yes is needed.\n",
     1, 1, CmdRestore},
    {"copy-db", "copy-db FROM TO [--replace]", "copy a whole database into another, and verify the copy",
     "Copies every organization, report, schedule row, voucher and filing history\n"
     "of the database FROM into the database TO, keeping their numbers, in one\n"
     "transaction; then compares both, table by table (the number of rows and a\n"
     "checksum of their values), before the copy is kept. Each is a database file\n"
     "or a PostgreSQL address (postgresql://host:port/dbname?user=name). TO must\n"
     "exist (an empty database) and is brought up to this version's tables; one\n"
     "that holds records is refused unless --replace is given. Prints each table\n"
     "with its rows and checksum; large tables show their progress on standard\n"
     "error.\n"
     "  --replace       replace the records TO holds\n",
     2, 2, CmdCopyDb, "", "--replace"},
};

// Linear search by exact, case-sensitive name; nullptr lets RunPellmark treat "help" specially
// before calling the name unknown.
const TCommand* FindCommand(const QString& name)
{
    for (const TCommand& c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// Printed only inside MainHelp. CommandHelp only points to "pellmark --help" for these options.
const char* const kGlobalOptions =
    "Global options (before the command):\n"
    "  --db FILE             the database (default: AccessFilename of the settings,\n"
    "                        else the program's Pellmark.db, as under Files)\n"
    "  --ini FILE            the settings file (default: the program's Pellmark.ini,\n"
    "                        as under Files)\n"
    "  --host HOST           the department's server (default: DORServer of the settings)\n"
    "  --port N              its port (default: Port of the settings)\n"
    "  --password-file FILE  the password is the file's first line, not standard input\n"
    "  --yes                 confirm a filing or a restore without asking (needed\n"
    "                        when standard input is not a terminal)\n"
    "  --verbose             the session log on standard error\n"
    "  --help                this text\n"
    "  --version             the program's version\n";

// Builds the top-level help from the table, so a new row shows up here without further edits.
QString MainHelp()
{
    QString text = QStringLiteral("Usage: pellmark [GLOBAL OPTIONS] COMMAND [ARGUMENTS]\n\n"
                                  "The Pellmark client without its windows, on the same database and settings.\n\n"
                                  "Commands:\n");
    // The synopsis is cut before its first " [" and padded to 30 columns. For "import QRID A|C|D
    // FILE [--sheet NAME] ..." only "import QRID A|C|D FILE" shows. leftJustified pads but does
    // not truncate, so a longer synopsis pushes its summary to the right.
    for (const TCommand& c : kCommands)
        text += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(c.synopsis).section(" [", 0, 0).leftJustified(30),
                                               QString::fromLatin1(c.summary));
    text += '\n' + QString::fromLatin1(kGlobalOptions);
    text += QStringLiteral("\n\"pellmark COMMAND --help\" describes a command.\n"
                           "Exit status: 0 done, 1 the operation failed, 2 wrong usage (file: 3 sent\n"
                           "but not confirmed).\n\n");
    // The files help (kFilesHelp) closes the text, after the exit statuses.
    return text + kFilesHelp;
}

QString CommandHelp(const TCommand& c)
{
    // The command's synopsis and its own help; global options are only referred to, not repeated.
    return QStringLiteral("Usage: pellmark [GLOBAL OPTIONS] %1\n\n%2\n\"pellmark --help\" lists the global options.\n")
        .arg(QString::fromLatin1(c.synopsis), QString::fromLatin1(c.help));
}

void Write(FILE* stream, const QString& text)
{
    // Converted to the locale's encoding, since standard output and error are byte streams.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Each write is flushed, so stdout and stderr lines keep their order even when either goes to
    // a pipe or file.
    std::fflush(stream);
}

// A message box of the core: its text goes to standard error. A question
// is asked on a terminal (anything but "y" is the cautious answer); without
// one it gets the cautious answer, so nothing is done unasked.
int AnswerMessageBox(const TMessageBoxCall& call)
{
    // Windows line endings in core messages become "\n" so the terminal shows no stray carriage
    // returns.
    const QString text = call.text.trimmed().replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // A plain notice needs no answer: it is printed with the program prefix and acknowledged at
    // once, even without a terminal.
    if (call.buttons == mbOKOnly) {
        Err(kProgram + ": " + text);
        return mbOK;
    }
    bool yes = false;
    // The question itself goes to standard error so standard output holds only the command's data.
    if (TContext::InputIsTerminal()) {
        Err(text);
        yes = TContext::AskYesNo(QStringLiteral("[y/N] "));
    } else {
        Err(kProgram + ": " + text + QStringLiteral(" (answered no: standard input is not a terminal)"));
    }
    // A "yes" maps to the affirmative button of each set; any other answer maps to Cancel, Abort
    // or No, whichever the set offers.
    switch (call.buttons) {
    case mbOKCancel: return yes ? mbOK : mbCancel;
    case mbOKAbort: return yes ? mbOK : mbAbort;
    case mbYesNo: return yes ? mbYes : mbNo;
    case mbYesNoCancel: return yes ? mbYes : mbCancel;
    case mbOKOnly: break;
    }
    // Reached only for a button set the switch does not name; Cancel is the cautious default.
    return mbCancel;
}

// Resolves database, server and session deadline from the settings file, RunOnce.ini and --db. The
// host and port from --host and --port are applied later, in TContext.
TCliSettings ReadSettings(const TGlobalOptions& options)
{
    TCliSettings s;
    // The desktop program's settings file, in the folder the path routines
    // choose for settings.
    s.iniFile = options.ini.isEmpty() ? QFileInfo(IniFileName()).absolutePath() + QStringLiteral("/Pellmark.ini")
                                      : QFileInfo(options.ini).absoluteFilePath();
    // All three values are read from the [Configuration] section; the defaults apply when a key is
    // absent.
    const QString section = QStringLiteral("Configuration");
    const TIniFile ini(s.iniFile);
    QString database = ini.ReadString(section, "AccessFilename", AppFile("Pellmark.db"));
    QString host = ini.ReadString(section, "DORServer", kDefaultDORServer);
    // Kept as text until the end so RunOnce.ini can override it with the same call.
    QString port = ini.ReadString(section, "Port", "588");
    // What an installer pushed once counts here too; the program itself
    // applies it (and removes the file) at its next start.
    const QString runOnceName = AppFile("RunOnce.ini");
    // RunOnce.ini is consulted only when no --ini was given; an explicit settings file is taken as
    // it is. It is read but never removed here.
    if (options.ini.isEmpty() && QFile::exists(runOnceName)) {
        const TIniFile runOnce(runOnceName);
        database = runOnce.ReadString(section, "AccessFilename", database);
        host = runOnce.ReadString(section, "DORServer", host);
        port = runOnce.ReadString(section, "Port", port);
    }
    // A file named on the command line, or a shared PostgreSQL database's address.
    s.databasePath = options.db.isEmpty() || IsPostgresAddress(options.db) ? (options.db.isEmpty() ? database : options.db)
                                                                           : QFileInfo(options.db).absoluteFilePath();
    s.serverHost = host.trimmed();
    // A port that is not a number becomes 0.
    s.serverPort = StrToIntDef(port.trimmed(), 0);
    s.sessionDeadlineSeconds = ReadSessionDeadlineSeconds(s.iniFile);
    return s;
}

// The global options; `next` ends on the command.
TGlobalOptions ParseGlobalOptions(const QStringList& args, int& next, bool& help, bool& version)
{
    // help and version are reset first so callers never see stale values.
    TGlobalOptions o;
    help = false;
    version = false;
    int i = 0;
    // The lambda takes the value from "--opt=value" or else consumes the next argument by
    // advancing the shared index i. The usage message names the expected placeholder, for example
    // "--port needs a value: --port N".
    auto value = [&](const QString& option, QString& inlineValue) -> QString {
        if (!inlineValue.isNull())
            return inlineValue;
        if (i + 1 >= args.size())
            throw TUsageError{option + " needs a value: " + option + " " +
                              (option == "--port" ? "N" : option == "--host" ? "HOST" : "FILE")};
        return args[++i];
    };
    for (; i < args.size(); ++i) {
        QString arg = args[i];
        // The first word without "--" is the command. A single-dash word such as "-h" therefore
        // becomes the command name and is later rejected as an unknown command.
        if (!arg.startsWith(QLatin1String("--")))
            break;
        QString inlineValue;
        // "--db=x.db" is split into the option "--db" and the inline value "x.db". Without "=" the
        // inline value stays null, which the lambda and the flag checks test for.
        if (const qsizetype eq = arg.indexOf('='); eq > 0) {
            inlineValue = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        if (arg == "--db") {
            o.db = value(arg, inlineValue);
        } else if (arg == "--ini") {
            o.ini = value(arg, inlineValue);
        } else if (arg == "--host") {
            o.host = value(arg, inlineValue).trimmed();
            if (o.host.isEmpty())
                throw TUsageError{QStringLiteral("--host needs a host name or address")};
        } else if (arg == "--port") {
            const QString text = value(arg, inlineValue);
            int port = 0;
            // The text is trimmed and must be a whole number in range, so "0", "70000" and "abc"
            // are all usage errors. This keeps every port from the command line positive.
            if (!TryStrToInt(text.trimmed(), port) || port <= 0 || port > 65535)
                throw TUsageError{"\"" + text + "\" is not a port: give --port a number from 1 to 65535"};
            o.port = port;
        } else if (arg == "--password-file") {
            o.passwordFile = value(arg, inlineValue);
        } else if (arg == "--yes" && inlineValue.isNull()) {
            o.yes = true;
        } else if (arg == "--verbose" && inlineValue.isNull()) {
            o.verbose = true;
        } else if (arg == "--help" && inlineValue.isNull()) {
            help = true;
        } else if (arg == "--version" && inlineValue.isNull()) {
            version = true;
        } else {
            // The original argument, including any "=value", is quoted so the user sees exactly
            // what was rejected.
            throw TUsageError{"unknown option " + args[i] + ": \"pellmark --help\" lists the options"};
        }
    }
    // next indexes the command name, or equals args.size() when only options were given.
    next = i;
    // A --ini that does not name an existing file is rejected here, before any settings are read.
    if (!o.ini.isEmpty() && !QFileInfo(o.ini).isFile())
        throw TUsageError{"there is no settings file " + o.ini + ": give an existing file with --ini, or leave it out"};
    return o;
}

// Written once in RunCommand, before the handler is installed, and read by QtMessage for every Qt
// log message.
bool gQtMessages = false;

// Qt's own remarks (a missing runtime folder and the like) are no business
// of a script; --verbose shows them.
void QtMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    // Without --verbose every Qt debug, warning and critical message is dropped.
    if (gQtMessages)
        Err(text);
}

int RunCommand(const TCommand& command, const QStringList& args, const TGlobalOptions& options,
               const QHash<QString, QString>& commandOptions)
{
    // The handler is installed before QApplication exists so remarks made during Qt's start-up are
    // filtered too.
    gQtMessages = options.verbose;
    qInstallMessageHandler(QtMessage);
    // Installed, the first use makes the user's folders and copies the empty
    // database there, as the program's first start does; help and wrong usage
    // never get this far, and a database given with --db needs none of it.
    if (QString error; options.db.isEmpty() && !PrepareUserFiles(&error))
        Err(kProgram + ": " + error);
    // Fonts and painting need a platform; this program never shows a window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps references to argc and argv, which must outlive it; locals
    // of the caller would do as well, but statics cannot dangle.
    static int qtArgc = 1;
    static char qtName[] = "pellmark";
    static char* qtArgv[] = {qtName, nullptr};
    QApplication app(qtArgc, qtArgv);
    SetUpApplication(app);
    // From here on any question the core asks goes to AnswerMessageBox, including during the first
    // Data() call.
    SetMessageBoxAnswerer(AnswerMessageBox);
    // Settings are read only after QApplication and SetUpApplication, once the program's paths are
    // in place.
    TContext context(options, ReadSettings(options));
    context.CommandOptions = commandOptions;
    // The command gets only positional arguments; its options arrive through
    // context.CommandOptions.
    return command.run(context, args);
}

} // namespace

void Out(const QString& line)
{
    // Each call writes exactly one line; callers pass text without a trailing newline.
    Write(stdout, line + '\n');
}

void Err(const QString& line)
{
    Write(stderr, line + '\n');
}

// ---------------------------------------------------------------- TContext

TContext::TContext(TGlobalOptions options, TCliSettings settings) : Options(std::move(options)), Settings(std::move(settings)) {}

// Defined here rather than in the header because unique_ptr<TData> needs TData complete where it
// is destroyed, and cli.h only declares it.
TContext::~TContext() = default;

TData& TContext::Data()
{
    // The database is opened on the first call and reused afterwards, so commands that never touch
    // it never open it.
    if (!data_) {
        const QString path = Settings.databasePath;
        try {
            // Registered before TData is built so backup failures during opening already reach
            // standard error.
            TBackups::SetOnFailure([](const QString& message) { Err(kProgram + ": " + message); });
            data_ = std::make_unique<TData>([path] { return path; });
        } catch (const EDatabaseError& e) {
            // When the path came from the settings, the message names the setting and file so the
            // user knows where to change it.
            const QString where = Options.db.isEmpty()
                                      ? " (AccessFilename in [Configuration] of " + Settings.iniFile + ")"
                                      : QString();
            // A file found to be damaged gets advice to restore a backup instead of the advice to
            // give --db.
            if (CheckDatabaseFile(path).State == TFileState::Damaged)
                throw TFailure{"cannot open the database " + path + ": " + e.Message().simplified() +
                               " \"pellmark backups\" lists its backups; \"pellmark restore FILE\" puts one in its "
                               "place and keeps the damaged file beside it"};
            throw TFailure{"cannot open the database " + path + where + ": " + e.Message().simplified() +
                           "; give the database with --db FILE"};
        }
        // Printed as a warning only; work continues on the network file system.
        if (const QString warning = data_->NetworkFileSystemWarning(); !warning.isEmpty())
            Err(kProgram + ": warning: " + warning.simplified());
        // Filings confirmed while the database could not take them are recorded first.
        QString error;
        // Runs once per process, on the first open, before any command reads reports.
        ApplyConfirmationJournal(data_->ADOConnection, error);
    }
    return *data_;
}

QString TContext::ServerHost() const
{
    // A --host value wins over DORServer; ParseGlobalOptions already refused an empty one.
    return Options.host.isEmpty() ? Settings.serverHost : Options.host;
}

int TContext::ServerPort() const
{
    // --port wins when given; otherwise the settings value, which is 0 when the setting was not a
    // number.
    return Options.port ? *Options.port : Settings.serverPort;
}

bool TContext::InputIsTerminal()
{
    // isatty returns 1 only for a terminal, so a pipe, a file or a closed stdin all count as no
    // terminal.
    return isatty(STDIN_FILENO) == 1;
}

namespace {

std::string ReadInputLine()
{
    // Reads one line from std::cin; at end of input, or on a read error, the result is empty.
    std::string line;
    if (!std::getline(std::cin, line))
        line.clear();
    // getline already drops "\n"; this also removes a trailing "\r" from Windows line endings, so
    // "secret\r" becomes "secret".
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

} // namespace

bool TContext::AskYesNo(const QString& question)
{
    // The question goes to stderr without a newline so the answer is typed on the same line.
    Write(stderr, question);
    const QString answer = QString::fromLocal8Bit(ReadInputLine()).trimmed().toLower();
    // The answer is trimmed and lower-cased, so "Y" and " Yes " both count; an empty line or end
    // of input counts as no.
    return answer == "y" || answer == "yes";
}

QString TContext::ReadPassword(const QString& prompt) const
{
    QString password;
    // A password file takes precedence over standard input even when standard input is a terminal.
    if (!Options.passwordFile.isEmpty()) {
        QFile file(Options.passwordFile);
        if (!file.open(QIODevice::ReadOnly))
            throw TUsageError{"cannot read the password file " + Options.passwordFile + ": " + file.errorString()};
        // Only the first line counts; trailing "\n" and "\r" are removed so files written on
        // Windows work too.
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        password = QString::fromLocal8Bit(line);
        if (password.isEmpty())
            throw TUsageError{"the password file " + Options.passwordFile + " is empty: write the password on its first line"};
        return password;
    }
    if (InputIsTerminal()) {
        Write(stderr, prompt);
        termios saved{};
        // Echo is turned off only when the terminal settings could be read, and only then are they
        // restored.
        const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
        if (quiet) {
            termios silent = saved;
            silent.c_lflag &= tcflag_t(~ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &silent);
        }
        password = QString::fromLocal8Bit(ReadInputLine());
        if (quiet) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            // The user's Enter was not echoed, so a newline is written to keep the next message
            // off the prompt line.
            Write(stderr, "\n");
        }
    } else {
        // Without a terminal the first line of standard input is taken as it is, with no prompt,
        // which lets scripts pipe the password in.
        password = QString::fromLocal8Bit(ReadInputLine());
    }
    // Empty from either source, including end of input, is a usage error and not an attempt to log
    // in with no password.
    if (password.isEmpty())
        throw TUsageError{QStringLiteral("no password: give it on standard input or with --password-file FILE")};
    return password;
}

// ---------------------------------------------------------------- look-ups

int64_t ParseQrid(const QString& text)
{
    qint64 qrid = 0;
    // Surrounding blanks are allowed; zero, negatives and anything that is not a whole 64-bit
    // number are rejected as usage errors.
    if (!TryStrToInt64(text.trimmed(), qrid) || qrid <= 0)
        throw TUsageError{"\"" + text + "\" is not a QRID: give the report's number as \"pellmark reports FILENUMBER\" lists it"};
    return qrid;
}

void LocateOrganization(TData& data, const QString& fileNumber)
{
    // The shared organization query of the data module is opened on first use, and its current row
    // is moved.
    TDataSet& org = data.OrgQuery;
    if (!org.Active())
        org.Open();
    // An empty file number fails without a search. The search ignores case, so "ab-12" finds
    // "AB-12".
    if (fileNumber.isEmpty() || !org.Locate("FileNumber", TValue(fileNumber), loCaseInsensitive))
        throw TFailure{"there is no organization with the file number " + fileNumber +
                       ": \"pellmark orgs\" lists them, \"pellmark add-org\" adds one"};
}

QString RequireReport(TData& data, int64_t qrid)
{
    // A throwaway query separate from the data module's report query; it only checks that the
    // report exists and which organization owns it.
    TDataSet report(data.ADOConnection, QStringLiteral("CliReport"));
    report.SetSQL(QStringLiteral("SELECT OrgID FROM QuarterlyReports WHERE QRID = :QRID"));
    // The QRID parameter is bound as an integer.
    report.ParamByName("QRID").SetAsInteger(qrid);
    report.Open();
    if (report.IsEmpty())
        throw TFailure{QStringLiteral("there is no report with the QRID %1: \"pellmark reports FILENUMBER\" lists "
                                      "an organization's reports")
                           .arg(qrid)};
    // The OrgID column is returned as text; LocateReport hands it to LocateOrganization as a file
    // number.
    return report.FieldByName("OrgID").AsString();
}

void LocateReport(TData& data, int64_t qrid)
{
    // The report's existence is checked first, so a missing QRID gives the "no report" failure and
    // not an organization failure.
    const QString orgId = RequireReport(data, qrid);
    try {
        LocateOrganization(data, orgId);
    } catch (const TFailure&) {
        throw TFailure{QStringLiteral("the report %1 belongs to the file number %2, which is no organization of this "
                                      "database: add it with \"pellmark add-org %2\"")
                           .arg(qrid)
                           .arg(orgId)};
    }
    // The report query is searched only after its organization is current. A report that exists
    // but is not found there fails with advice to retry.
    if (!data.QRQuery.Locate("QRID", TValue(qrid)))
        throw TFailure{QStringLiteral("the report %1 could not be opened: run the command again").arg(qrid)};
}

// ---------------------------------------------------------------- the program

int RunPellmark(int argc, char* argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The program's folder and settings are the desktop program's: every path
    // routine answers as for the "Pellmark" executable beside this one.
    // Installed, both live in the package's program folder and the files are
    // the user's.
    SetProgramPath(ExeFolder() + QStringLiteral("Pellmark"));
    try {
        int next = 0;
        bool help = false;
        bool version = false;
        const TGlobalOptions options = ParseGlobalOptions(args, next, help, version);
        // With both --help and --version, help wins; --version alone prints the version and
        // ignores everything after it.
        if (version && !help) {
            Write(stdout, VersionText(kProgram));
            return kExitOk;
        }
        // "pellmark --help" with no command prints the main help; no command and no --help is a
        // usage error.
        if (next >= args.size()) {
            if (help) {
                Write(stdout, MainHelp());
                return kExitOk;
            }
            throw TUsageError{QStringLiteral("no command given: \"pellmark --help\" lists the commands")};
        }
        const QString name = args[next];
        const TCommand* command = FindCommand(name);
        if (!command) {
            // "help" is accepted as a command word even though it is not in the table.
            if (name == "help") {
                Write(stdout, MainHelp());
                return kExitOk;
            }
            throw TUsageError{"unknown command \"" + name + "\": \"pellmark --help\" lists the commands"};
        }
        QStringList rest = args.mid(next + 1);
        // "--help" anywhere after the command shows that command's help, before the arguments are
        // checked, so "pellmark file --help" works with no QRID.
        if (help || rest.contains(QStringLiteral("--help"))) {
            Write(stdout, CommandHelp(*command));
            return kExitOk;
        }
        // For example, import's "--sheet --range" becomes the list {"--sheet", "--range"}.
        const QStringList valueOptions = QString::fromLatin1(command->valueOptions).split(' ', Qt::SkipEmptyParts);
        const QStringList flagOptions = QString::fromLatin1(command->flagOptions).split(' ', Qt::SkipEmptyParts);
        QStringList positional;
        QHash<QString, QString> commandOptions;
        // "pellmark import 12 A f.xlsx --range=A2:L40 --clear" gives positional [12, A, f.xlsx]
        // and options {--range: "A2:L40", --clear: ""}. Options and positional arguments may be
        // mixed in any order.
        for (qsizetype i = 0; i < rest.size(); ++i) {
            QString a = rest[i];
            if (!a.startsWith(QLatin1String("--"))) {
                positional << a;
                continue;
            }
            QString inlineValue;
            if (const qsizetype eq = a.indexOf('='); eq > 0) {
                inlineValue = a.mid(eq + 1);
                a = a.left(eq);
            }
            // A value option takes its inline value, or else the next word, even when that word
            // starts with "--".
            if (valueOptions.contains(a)) {
                if (inlineValue.isNull()) {
                    if (i + 1 >= rest.size())
                        throw TUsageError{a + " needs a value: \"pellmark " + name + " --help\" describes it"};
                    inlineValue = rest[++i];
                }
                // A repeated option keeps its last value, since insert replaces the earlier entry.
                commandOptions.insert(a, inlineValue);
            } else if (flagOptions.contains(a) && inlineValue.isNull()) {
                commandOptions.insert(a, QString());
            } else {
                // The message says global options go before the command, because this loop only
                // knows the command's own options.
                throw TUsageError{"unknown option " + rest[i] + " for " + name + ": \"pellmark " + name +
                                  " --help\" describes it (global options go before the command)"};
            }
        }
        // The count is checked against the table after options are removed. For check, "pellmark
        // check" is "too few" and "pellmark check 1 2" is "too many".
        if (positional.size() < command->minArgs || positional.size() > command->maxArgs)
            throw TUsageError{QStringLiteral("%1 arguments for %2: the usage is \"pellmark %3\"")
                                  .arg(positional.size() < command->minArgs ? "too few" : "too many", name,
                                       QString::fromLatin1(command->synopsis))};
        return RunCommand(*command, positional, options, commandOptions);
    } catch (const TUsageError& e) {
        Err(kProgram + ": " + e.text);
        return kExitUsage;
    } catch (const TFailure& e) {
        Err(kProgram + ": " + e.text);
        return kExitFailed;
    } catch (const EDatabaseError& e) {
        // Database errors that a command did not turn into a TFailure end here with status 1.
        Err(kProgram + ": database error: " + e.Message().simplified() + "; nothing more was done");
        return kExitFailed;
    } catch (const std::exception& e) {
        // Any other standard exception also ends with status 1, its text cut to one line.
        Err(kProgram + ": " + QString::fromLocal8Bit(e.what()).simplified());
        return kExitFailed;
    }
}

} // namespace pm::cli
