#pragma once
// The recordsets of a quarterly report filing: which tables go, in which
// order and under which message type, and the rows of a query read into a
// recordset with every column of the table, in the Access kinds of the
// local schema.

#include "session/adtg.h"

#include <QString>
#include <array>
#include <cstdint>

namespace pm {

class TConnection;

struct TReportStream {
    uint16_t type;
    const char* table;
};

// rtReportHeader QuarterlyReports, rtReportCash QRCashDetail,
// rtReportInventory QRInventoryDetail, rtReportPrizes QRPrizeDetail.
const std::array<TReportStream, 4>& ReportStreams();

// "SELECT * FROM <table> WHERE QRID = " followed by the QRID digits.
QString ReportQueryText(const char* table, const QString& reportId);

// The rows of `sql` as the recordset of `table`: every column the query
// gives, named and typed as the local schema declares it. Throws
// EDatabaseError when the query fails.
TAdtgRecordset QueryRecordset(TConnection& connection, const QString& table, const QString& sql);

} // namespace pm
