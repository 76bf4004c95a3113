// The report check from the command line: the checker the report window
// and filing run, on the report as stored.
#include "cli.h"

#include "data/datamodule.h"
#include "report/reportcheck.h"

namespace pm::cli {

int CmdCheck(TContext& context, const QStringList& args)
{
    const int64_t qrid = ParseQrid(args[0]);
    TData& data = context.Data();
    RequireReport(data, qrid);
    // What filing would send: the report as stored.
    const std::vector<TCheckFinding> findings = CheckStoredReport(data, qrid);
    if (!findings.empty())
        Out(FindingsText(findings).trimmed());
    if (HasErrors(findings)) {
        int errors = 0;
        for (const TCheckFinding& f : findings)
            errors += f.Severity == TCheckSeverity::Error ? 1 : 0;
        throw TFailure{QStringLiteral("the report %1 has %2 error(s): correct them before filing").arg(qrid).arg(errors)};
    }
    return kExitOk;
}

} // namespace pm::cli
