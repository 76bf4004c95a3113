#pragma once
// Storing a voucher download into the local Vouchers and VoucherDetail
// tables through the data module's voucher datasets: each voucher replaces
// the local copy with the same DORVoucherID, details included, and its
// totals are recomputed from its details. One download is one database
// transaction; a voucher that fails is rolled back to its own savepoint and
// skipped.

#include "session/voucherrecord.h"

#include <QByteArray>
#include <QString>

namespace pm {

class TData;

// Stores one voucher with its details (inside the caller's transaction).
// Throws EDatabaseError.
void StoreVoucher(TData& data, const TVoucherRecord& voucher);

struct TVoucherProcessResult {
    int stored = 0;
    int notProcessed = 0;   // vouchers skipped ("Error occurred.  Voucher not processed.")
    QString error;          // why the processing stopped early; empty when all was read
};

// Stores every voucher of an inflated voucher data stream. The voucher
// query shows all vouchers while it works and gets its SQL text back after.
TVoucherProcessResult StoreVoucherData(TData& data, const QByteArray& inflated);

} // namespace pm
