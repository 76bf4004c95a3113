#pragma once
// The command-line front end: global options, the database and settings it
// works on, the commands and their help, and how a command fails (one line
// on standard error; exit status 2 for wrong usage, 1 for a failed
// operation). The commands run the same core the windows run.

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pm {
class TData;
}

namespace pm::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// "pellmark file": the report was sent but the department did not confirm it.
inline constexpr int kExitUnconfirmed = 3;

// Wrong usage: the text says what is wrong and what to do (exit status 2).
struct TUsageError {
    QString text;
};
// A failed operation (exit status 1).
struct TFailure {
    QString text;
};

struct TGlobalOptions {
    QString db;
    QString ini;
    QString host;
    std::optional<int> port;
    QString passwordFile;
    bool verbose = false;
    bool yes = false;
};

// The server settings of the preferences ("Configuration" of the settings
// file, with "RunOnce.ini" read over it but left in place for the program).
struct TCliSettings {
    QString iniFile;
    QString databasePath;
    QString serverHost;
    int serverPort = 0;
    int sessionDeadlineSeconds = 300;   // [Session] SessionDeadlineSeconds
};

// What every command works with.
class TContext {
public:
    TContext(TGlobalOptions options, TCliSettings settings);
    ~TContext();

    const TGlobalOptions Options;
    const TCliSettings Settings;
    // The command's own options given (a flag with an empty value).
    QHash<QString, QString> CommandOptions;

    // The data module on the database, opened on first use; a database that
    // cannot be opened is a failure that names the file and the setting.
    TData& Data();

    QString ServerHost() const;
    int ServerPort() const;

    // The password: from --password-file, else standard input (asked for
    // without echo on a terminal). Empty input is wrong usage.
    QString ReadPassword(const QString& prompt) const;
    // Whether standard input is a terminal.
    static bool InputIsTerminal();
    // A question answered on the terminal; true for "y" or "yes".
    static bool AskYesNo(const QString& question);

private:
    std::unique_ptr<TData> data_;
};

// Output helpers: a line on standard output, a line on standard error.
void Out(const QString& line);
void Err(const QString& line);

// Shared look-ups that fail with a message saying what to do.
// A QRID argument (a positive whole number).
int64_t ParseQrid(const QString& text);
// Moves the organization query to the organization (a failure when none has
// that file number).
void LocateOrganization(TData& data, const QString& fileNumber);
// Makes the report current in the report query, its organization current in
// the organization query; a failure when there is no such report.
void LocateReport(TData& data, int64_t qrid);
// The file number (OrgID) of the report with this QRID; a failure when there
// is no such report.
QString RequireReport(TData& data, int64_t qrid);

// The commands (commands.cpp and servercommands.cpp).
int CmdOrgs(TContext& context, const QStringList& args);
int CmdReports(TContext& context, const QStringList& args);
int CmdNewReport(TContext& context, const QStringList& args);
int CmdPdf(TContext& context, const QStringList& args);
int CmdCheck(TContext& context, const QStringList& args);
int CmdImport(TContext& context, const QStringList& args);
int CmdFile(TContext& context, const QStringList& args);
int CmdVouchers(TContext& context, const QStringList& args);
int CmdAddOrg(TContext& context, const QStringList& args);
int CmdBackup(TContext& context, const QStringList& args);
int CmdBackups(TContext& context, const QStringList& args);
int CmdRestore(TContext& context, const QStringList& args);
int CmdCopyDb(TContext& context, const QStringList& args);

int RunPellmark(int argc, char* argv[]);

} // namespace pm::cli
