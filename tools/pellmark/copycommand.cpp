// copy-db: a whole database copied into another and verified.
#include "cli.h"

#include "data/copydb.h"
#include "data/datamodule.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace pm::cli {

namespace {

// A file is named by its full path; a server's address stays as written.
QString Where(const QString& arg)
{
    return arg.contains(QLatin1String("://")) ? arg : QFileInfo(arg).absoluteFilePath();
}

} // namespace

int CmdCopyDb(TContext& context, const QStringList& args)
{
    const QString from = Where(args[0]);
    const QString to = Where(args[1]);
    if (from == to)
        throw TUsageError{QStringLiteral("copy-db needs two different databases")};
    TConnection source;
    try {
        source.Open(from);
    } catch (const EDatabaseError& e) {
        throw TFailure{"cannot open the database to copy, " + from + ": " + e.Message().simplified() +
                       " Nothing was copied."};
    }
    std::unique_ptr<TData> target;
    try {
        // Opened as the program opens it: brought up to this version's tables.
        target = std::make_unique<TData>([to] { return to; });
    } catch (const EDatabaseError& e) {
        throw TFailure{"cannot open the target database " + to + ": " + e.Message().simplified() +
                       " Nothing was copied."};
    }
    const bool terminal = isatty(fileno(stderr)) != 0;
    TCopyOptions options;
    options.replace = context.CommandOptions.contains(QStringLiteral("--replace"));
    options.progress = [terminal](const QString& table, int64_t done, int64_t total) {
        // On a terminal one line that counts up; in a log a line every tenth.
        const int64_t tenth = std::max<int64_t>(1000, total / 10);
        if (!terminal && done != total && done % tenth >= 1000)
            return;
        const QString line = QStringLiteral("copying %1: %2 of %3 rows").arg(table).arg(done).arg(total);
        if (terminal)
            fprintf(stderr, "\r%s%s", qPrintable(line), done == total ? "\n" : "");
        else
            Err(line);
        fflush(stderr);
    };
    std::vector<TTableCheck> checks;
    try {
        checks = CopyDatabase(source, target->ADOConnection, options);
    } catch (const EDatabaseError& e) {
        QString text = e.Message().simplified();
        if (text.contains(QLatin1String("is not empty")))
            text += " Give --replace to replace its records.";
        throw TFailure{"cannot copy " + from + " to " + to + ": " + text};
    }
    int64_t rows = 0;
    for (const TTableCheck& c : checks) {
        Out(c.table + '\t' + QString::number(c.rows) + '\t' + QString::fromLatin1(c.checksum));
        rows += c.rows;
    }
    Err(QStringLiteral("copied %1 rows in %2 tables from %3 to %4; the copy has the same rows and values")
            .arg(rows)
            .arg(checks.size())
            .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)));
    return kExitOk;
}

} // namespace pm::cli
