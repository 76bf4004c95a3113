/*
 * Writes downloaded vouchers into the local tables through the data module's VouQuery and
 * DetQuery. StoreVoucherData reads the stream, switches VouQuery to TData::VouSQL and calls
 * StoreVoucher for each voucher. The calls run inside an outer transaction, with a nested
 * transaction begun for each voucher. StoreVoucher deletes any earlier copy with its details,
 * appends the voucher and its details, and then lets CalcVoucherTotals set the totals. A local
 * Restore object puts VouQuery's SQL text back and reopens it on every exit, thrown errors
 * included.
 */
#include "session/voucherstore.h"

#include "data/datamodule.h"

namespace pm {

namespace {

// The wire carries up to 45 characters where the column holds 35: the
// voucher is kept with the text cut.
constexpr int kNameColumnWidth = 35;

void SetText(TDataSet& ds, const char* name, const QString& text)
{
    ds.FieldByName(QLatin1String(name)).SetAsString(text);
}

void SetInt(TDataSet& ds, const char* name, int64_t value)
{
    ds.FieldByName(QLatin1String(name)).SetAsInteger(value);
}

} // namespace

void StoreVoucher(TData& data, const TVoucherRecord& v)
{
    TDataSet& vq = data.VouQuery;
    TDataSet& dq = data.DetQuery;
    // An earlier copy is found by DORVoucherID; its detail rows are deleted one by one until the
    // detail set is empty, and then the voucher row itself is deleted.
    if (vq.Locate("DORVoucherID", TValue(int64_t(v.DORVoucherID)))) {
        data.OpenVoucherDetail();
        while (!dq.IsEmpty())
            dq.Delete();
        vq.Delete();
    }
    vq.Append();
    vq.FieldByName("DownloadedOn").SetAsDateTime(Now());
    SetInt(vq, "DORVoucherID", v.DORVoucherID);
    SetText(vq, "OrgID", v.OrgID);
    SetText(vq, "DistributorID", v.DistributorID);
    SetText(vq, "PromoterID", v.PromoterID);
    SetText(vq, "BuyerName", v.BuyerName);
    SetText(vq, "BuyerID", v.BuyerID);
    SetInt(vq, "VoucherNumber", v.VoucherNumber);
    SetText(vq, "VoucherStatus", v.VoucherStatus);
    vq.FieldByName("IssueDate").SetAsDateTime(v.IssueDate);
    vq.FieldByName("DueDate").SetAsDateTime(v.DueDate);
    vq.FieldByName("VoucherTotal").SetAsCurrency(v.VoucherTotal);
    vq.FieldByName("TaxAmount").SetAsCurrency(v.TaxAmount);
    vq.FieldByName("TaxRate").SetAsCurrency(v.TaxRate);
    SetText(vq, "IssuedBy", v.IssuedBy);
    vq.FieldByName("IssuedOn").SetAsDateTime(v.IssuedOn);
    SetText(vq, "DistName", v.DistName);
    // Only these two name fields are cut to the column width; for example, a 45-character name
    // keeps its first 35.
    SetText(vq, "OrgName", v.OrgName.left(kNameColumnWidth));
    SetText(vq, "OrgMailingAddr", v.OrgMailingAddr);
    SetText(vq, "OrgMailingCity", v.OrgMailingCity);
    SetText(vq, "OrgMailingState", v.OrgMailingState);
    SetText(vq, "OrgMailingZip", v.OrgMailingZip);
    SetText(vq, "PromoterName", v.PromoterName.left(kNameColumnWidth));
    SetText(vq, "ProMailingAddr", v.ProMailingAddr);
    SetText(vq, "ProMailingCity", v.ProMailingCity);
    SetText(vq, "ProMailingState", v.ProMailingState);
    SetText(vq, "ProMailingZip", v.ProMailingZip);
    SetText(vq, "LocationAddr", v.LocationAddr);
    SetText(vq, "LocationCity", v.LocationCity);
    SetText(vq, "LocationState", v.LocationState);
    SetText(vq, "LocationZip", v.LocationZip);
    SetText(vq, "DORNotes", v.DORNotes);
    SetText(vq, "ShippingNotes", v.ShippingNotes);
    SetText(vq, "ClassID", v.ClassID);
    SetInt(vq, "TotalFaces", v.TotalFaces);
    SetInt(vq, "TotalSheets", v.TotalSheets);
    SetInt(vq, "District", v.District);
    SetInt(vq, "BookletFaces", v.BookletFaces);
    SetInt(vq, "LooseFaces", v.LooseFaces);
    SetText(vq, "ColorRotation", v.ColorRotation);
    vq.Post();

    // The detail set is opened again after the voucher is posted and before its details are
    // appended.
    data.OpenVoucherDetail();
    for (const TVoucherDetailRecord& d : v.details) {
        dq.Append();
        SetInt(dq, "DORDetailID", d.DORDetailID);
        SetInt(dq, "UpCount", d.UpCount);
        SetInt(dq, "OnCount", d.OnCount);
        dq.FieldByName("Price").SetAsCurrency(d.Price);
        SetText(dq, "Color", d.Color);
        SetText(dq, "Style", d.Style);
        SetInt(dq, "Series", d.Series);
        SetText(dq, "Serial", d.Serial);
        dq.Post();
    }
    // The totals come from the details, not from the record.
    data.CalcVoucherTotals();
    // If the totals step leaves the voucher row out of browse state, the row is posted here.
    if (vq.State() != TDataSetState::Browse)
        vq.Post();
}

TVoucherProcessResult StoreVoucherData(TData& data, const QByteArray& inflated)
{
    TVoucherProcessResult result;
    TVoucherStreamResult stream = ReadVoucherStream(inflated);
    // Vouchers the reader skipped count as not processed from the start, and the reader's error is
    // passed on as it is.
    result.notProcessed = int(stream.skipped.size());
    result.error = stream.error;
    TDataSet& vq = data.VouQuery;
    TDataSet& dq = data.DetQuery;
    TConnection& db = data.ADOConnection;
    const QString noted = vq.SQL();
    vq.DisableControls();
    // The destructor runs whether the function returns or throws. It cancels pending edits,
    // restores the saved SQL and reopens the query, and it re-enables controls even when reopening
    // fails.
    struct Restore {
        TDataSet& vq;
        TDataSet& dq;
        QString sql;
        ~Restore()
        {
            try {
                if (dq.Active() && dq.State() != TDataSetState::Browse)
                    dq.Cancel();
                if (vq.Active() && vq.State() != TDataSetState::Browse)
                    vq.Cancel();
                vq.Close();
                vq.SetSQL(sql);
                vq.Open();
            } catch (const EDatabaseError&) {
                // The voucher query stays closed; the tab's refresh opens it.
            }
            vq.EnableControls();
        }
    } restore{vq, dq, noted};

    vq.Close();
    vq.SetSQL(TData::VouSQL);
    vq.Open();
    db.BeginTrans();
    try {
        for (const TVoucherRecord& voucher : stream.vouchers) {
            db.BeginTrans();
            try {
                StoreVoucher(data, voucher);
                db.CommitTrans();
                ++result.stored;
            } catch (const EDatabaseError&) {
                if (dq.Active() && dq.State() != TDataSetState::Browse)
                    dq.Cancel();
                if (vq.State() != TDataSetState::Browse)
                    vq.Cancel();
                db.RollbackTrans();
                // The rows in memory no longer match the file.
                vq.Requery();
                ++result.notProcessed;
            }
        }
        db.CommitTrans();
    } catch (...) {
        db.RollbackTrans();
        throw;
    }
    return result;
}

} // namespace pm
