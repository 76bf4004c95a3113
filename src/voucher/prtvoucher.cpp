/*
 * Builds the voucher report by filling the bands of its TBandReport base: a page header, a title
 * band laid out like the paper form, a column header and a detail band repeated for each row of
 * DetQuery, and a summary. Every band value is a closure made by Voucher, Line or TaxRateText that
 * reads the data module's fields when the band prints, not when it is built, so one report object
 * prints whichever voucher is current. Voucher fields print empty while VouQuery is closed.
 * PrintOn runs one print job over any paged device, and Print packages it into a printout with
 * preview, printer and PDF routes.
 */
#include "voucher/prtvoucher.h"

#include "components/formatting.h"
#include "data/datamodule.h"
#include "print/printoutput.h"

#include "forms/dferror.h"

#include <QPainterPath>
#include <QPrinter>

namespace pm {

namespace {

// Printed on the copy line only when the voucher status is "N"; any other status swaps in
// kDistributorCopy.
const QString kOrganizationCopy = "ORGANIZATION COPY - NOT VALID FOR PURCHASE";
const QString kDistributorCopy = "DISTRIBUTOR COPY";
const QString kAffidavit =
    "The undersigned, being an authorized representative of the above named organization and/or promoter, "
    "does solemnly swear that the bingo cards listed on this document are for the use by the above "
    "organization and all information contained herein is true and correct.";
const QString kNotice =
    "The bingo cards listed on this document may be purchased only if approved by the Velland Department of "
    "Revenue for use in the above class bingo game.";

// The width of every band in report units; the title band's full-width rules use it too.
constexpr int kBandWidth = 720;

// A filled right-pointing triangle drawn at four times the 13 x 17 box it is placed into, so it
// stays sharp on paper.
QImage PointerMark()
{
    QImage image(52, 68, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygonF({QPointF(4, 4), QPointF(48, 34), QPointF(4, 64)}));
    return image;
}

} // namespace

QString FormatFileNumber(const QString& fileNumber)
{
    // "123456789" prints as "12345678-9"; an empty or eight-character value is returned as it is.
    if (fileNumber.size() != 9) return fileNumber;
    return fileNumber.left(8) + "-" + fileNumber.mid(8);
}

QString PercentText(Currency rate)
{
    // The rate is kept with four decimals, so a percentage has two at most.
    return FormatCurr("0.##", rate * 100) + "%";
}

QImage DepartmentLogo()
{
    // Drawn at four times its printed size (100 x 45) so that it stays sharp on paper.
    QImage image(400, 180, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The seal fills the left 180 x 180 square; the words on its right start at x 190.
    const QPointF centre(90, 90);
    p.setPen(QPen(Qt::black, 8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 84, 84);
    p.setPen(QPen(Qt::black, 3));
    p.drawEllipse(centre, 62, 62);
    // A five-pointed star in the middle of the seal.
    QPolygonF star;
    // Ten vertices 36 degrees apart, starting straight up, alternate between an outer radius of 48
    // and an inner radius of 20, which gives five points.
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 20 : 48;
        const double a = -M_PI / 2 + i * M_PI / 5;
        star << centre + QPointF(r * std::cos(a), r * std::sin(a));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(star);
    // The name round the ring, between the two circles, upright along it.
    QFont ring("Liberation Sans");
    ring.setPixelSize(18);
    ring.setBold(true);
    p.setFont(ring);
    p.setPen(Qt::black);
    const QString name = "STATE OF VELLAND";
    // The 250 degrees are centred on the top of the ring: the first letter sits at -125 degrees
    // and the last at +125, and the 16 characters of the name are spaced 250/15, about 16.7
    // degrees, apart.
    const double sweep = 250, start = -sweep / 2;
    for (int i = 0; i < name.size(); ++i) {
        p.save();
        p.translate(centre);
        p.rotate(start + i * sweep / (name.size() - 1));
        // After the rotation the 20 x 22 box runs from radius 84 in to 62, exactly between the two
        // circles, so each letter stands upright on the ring.
        p.drawText(QRectF(-10, -84, 20, 22), Qt::AlignCenter, name.mid(i, 1));
        p.restore();
    }
    QFont words("Liberation Sans");
    words.setPixelSize(40);
    words.setBold(true);
    p.setFont(words);
    p.drawText(QRectF(190, 30, 210, 60), Qt::AlignLeft | Qt::AlignVCenter, "State of");
    p.drawText(QRectF(190, 90, 210, 60), Qt::AlignLeft | Qt::AlignVCenter, "Velland");
    return image;
}

// Binding DetQuery as the report's data set is what repeats the Detail band once per detail row;
// the Build calls only lay out the bands.
TPrtVoucherForm::TPrtVoucherForm(TData& data) : data_(data)
{
    ReportTitle = "Bingo Voucher";
    BandWidth = kBandWidth;
    Orientation = QPageLayout::Portrait;
    SetDataSet(&data.DetQuery);
    BuildPageHeader();
    BuildTitle();
    BuildColumns();
    BuildSummary();
}

// The closure captures this and reads the field every time it is called, so the data module must
// outlive the report; a closed query or a missing field gives empty text.
std::function<QString()> TPrtVoucherForm::Voucher(const QString& field, const QString& mask) const
{
    return [this, field, mask] {
        const TField* f = data_.VouQuery.Active() ? data_.VouQuery.FindField(field) : nullptr;
        return f ? FieldText(*f, mask) : QString();
    };
}

std::function<QString()> TPrtVoucherForm::Line(const QString& field) const
{
    return [this, field] {
        // Reads the detail row the report is on at the moment the band prints.
        const TField* f = data_.DetQuery.FindField(field);
        return f ? FieldText(*f) : QString();
    };
}

std::function<QString()> TPrtVoucherForm::TaxRateText() const
{
    return [this] {
        const TField* f = data_.VouQuery.Active() ? data_.VouQuery.FindField("TaxRate") : nullptr;
        // A null rate prints empty rather than "0%".
        return f && !f->IsNull() ? PercentText(f->AsCurrency()) : QString();
    };
}

void TPrtVoucherForm::BuildPageHeader()
{
    TBand& b = PageHeader;
    b.Height = 56;
    b.AddLabel("BINGO CARD PURCHASE VOUCHER", QRect(0, 2, 0, 0), Arial(16, true));
    b.AddValue(Voucher("OrgName"), QRect(0, 24, 0, 0), Arial(13));
    TBandItem& number = b.AddValue(Voucher("VoucherNumber"), QRect(273, 4, 200, 18), Arial(13), Qt::AlignRight);
    number.Name = "QRDBText38";
    // OnPrint rewrites the field text just before drawing, adding the caption in front of the
    // value.
    number.OnPrint = [](TBandItem&, QString& text) { text = "Voucher Number: " + text; };
    TBandItem& date = b.AddValue(Voucher("IssueDate"), QRect(498, 4, 120, 18), Arial(13));
    date.Name = "QRDBText37";
    date.OnPrint = [](TBandItem&, QString& text) { text = "Date: " + text; };
    TBandItem& page = b.AddPageNumber(QRect(620, 4, 100, 18), Arial(13), Qt::AlignRight);
    page.Name = "QRSysData2";
    page.OnPrint = [](TBandItem&, QString& text) { text = "Page: " + text; };
}

void TPrtVoucherForm::BuildTitle()
{
    TBand& b = Title;
    b.Height = 420;
    const QImage pointer = PointerMark();
    // Returns a factory: each call makes a closure that formats that ID field as a file number at
    // print time.
    auto fileNumber = [this](const QString& field) {
        return [this, field] {
            return FormatFileNumber(data_.VouQuery.Active() ? data_.VouQuery.FieldByName(field).AsString() : QString());
        };
    };

    // Heading.
    b.AddPicture(DepartmentLogo(), QRect(8, 16, 100, 45));
    b.AddLabel("State of Velland", QRect(136, 8, 0, 0));
    b.AddLabel("DEPARTMENT OF REVENUE", QRect(136, 24, 0, 0));
    // The width 592 - 136 - 6 = 450 ends the heading 6 units short of the rule at x 592.
    b.AddLabel("BINGO CARD PURCHASE VOUCHER", QRect(136, 40, 592 - 136 - 6, 0), Arial(24, true));
    b.AddLabel("QV-44", QRect(608, 16, 97, 28), Arial(24, true), Qt::AlignHCenter);
    b.AddLabel("Rev 5/01", QRect(608, 46, 97, 14), Arial(11), Qt::AlignHCenter);
    // The rules at x 112 and 592 separate the logo, the heading and the form number, and the rule
    // at y 64 closes the heading off.
    b.AddVRule(112, 0, 64, 2);
    b.AddVRule(592, 0, 64, 2);
    b.AddHRule(0, 64, kBandWidth, 2);

    // The copy line ends before the date box.
    TBandItem& copy = b.AddLabel(kOrganizationCopy, QRect(0, 88, 476, 0), Arial(19, true));
    copy.Name = "QRLabel11";
    // With VouQuery closed the status reads empty, so the distributor caption prints.
    copy.OnPrint = [this](TBandItem&, QString& text) {
        const QString status =
            data_.VouQuery.Active() ? data_.VouQuery.FieldByName("VoucherStatus").AsString() : QString();
        if (status != "N") text = kDistributorCopy;
    };

    // Issue date and voucher number.
    b.AddFrame(QRect(480, 80, 241, 41));
    b.AddVRule(592, 80, 41);
    b.AddLabel("Issue Date", QRect(480, 82, 112, 16), Arial(13), Qt::AlignHCenter);
    b.AddValue(Voucher("IssueDate"), QRect(494, 100, 98, 18), Arial(16), Qt::AlignHCenter);
    // The pointer mark sits at the left of each value box, which is why these values start 14
    // units to the right of their boxes.
    b.AddPicture(pointer, QRect(484, 101, 13, 17));
    b.AddLabel("Voucher Number", QRect(592, 82, 129, 16), Arial(13), Qt::AlignHCenter);
    b.AddValue(Voucher("VoucherNumber"), QRect(606, 100, 115, 18), Arial(16), Qt::AlignHCenter);
    b.AddPicture(pointer, QRect(596, 101, 13, 17));

    // Organization, promoter and distributor.
    struct Party {
        int left;
        const char *caption, *id, *name, *addr, *city, *state, *zip;
    };
    // The three columns start 240 apart but their frames are 241 wide, so neighbouring borders
    // overlap in a single line.
    const Party parties[] = {
        {0, "Organization", "OrgID", "OrgName", "OrgMailingAddr", "OrgMailingCity", "OrgMailingState", "OrgMailingZip"},
        {240, "Promoter", "PromoterID", "PromoterName", "ProMailingAddr", "ProMailingCity", "ProMailingState",
         "ProMailingZip"},
        {480, "Distributor", "DistributorID", "DistName", nullptr, nullptr, nullptr, nullptr},
    };
    for (const Party& p : parties) {
        const int x = p.left;
        b.AddFrame(QRect(x, 120, 241, 89));
        b.AddLabel(p.caption, QRect(x + 4, 124, 0, 0));
        b.AddValue(fileNumber(p.id), QRect(x + 120, 122, 116, 18), Arial(16), Qt::AlignRight);
        b.AddValue(Voucher(p.name), QRect(x + 4, 144, 233, 16));
        if (!p.addr) continue;   // the voucher holds no distributor address
        b.AddValue(Voucher(p.addr), QRect(x + 4, 162, 233, 16));
        // Copied into QStrings so the closure below owns the field names by value.
        const QString city = p.city, state = p.state, zip = p.zip;
        b.AddValue(
            [this, city, state, zip] {
                if (!data_.VouQuery.Active()) return QString();
                auto text = [this](const QString& f) { return data_.VouQuery.FieldByName(f).AsString(); };
                QString line = text(city);
                // City C, state S and zip Z print as "C, S  Z"; without a city, as "S  Z"; with
                // only a zip, as "Z".
                if (!text(state).isEmpty()) line += (line.isEmpty() ? "" : ", ") + text(state);
                if (!text(zip).isEmpty()) line += (line.isEmpty() ? "" : "  ") + text(zip);
                return line;
            },
            QRect(x + 4, 180, 233, 16));
    }
    // One pointer mark, beside the organization's file number.
    b.AddPicture(pointer, QRect(100, 123, 13, 17));

    // Class.
    b.AddFrame(QRect(0, 208, 146, 164));
    b.AddLabel("Class", QRect(4, 212, 0, 0));
    // A very large narrow font fills the 130-unit-high box with the class ID.
    b.AddValue(Voucher("ClassID"), QRect(0, 230, 146, 130), ArialNarrow(107, true), Qt::AlignHCenter);

    // Affidavit and signature.
    b.AddFrame(QRect(144, 208, 337, 100));
    TBandItem& affidavit = b.AddLabel(kAffidavit, QRect(150, 212, 325, 78), Arial(11));
    affidavit.WordWrap = true;
    b.AddFrame(QRect(144, 292, 337, 80));
    b.AddLabel("Sign Here", QRect(148, 296, 0, 0), Arial(11));
    b.AddLabel("x", QRect(152, 306, 0, 0), Arial(16, true, true));
    b.AddHRule(166, 320, 471 - 166, 4);
    b.AddVRule(327, 324, 48);
    b.AddLabel("Authorized Representative", QRect(148, 328, 0, 0), Arial(11));
    b.AddValue(Voucher("BuyerName"), QRect(148, 346, 177, 18), Arial(16));
    b.AddLabel("Identification Number", QRect(331, 328, 0, 0), Arial(11));
    b.AddValue(Voucher("BuyerID"), QRect(331, 346, 146, 18), Arial(16));

    // Amounts.
    b.AddFrame(QRect(480, 208, 241, 164));
    b.AddVRule(592, 208, 164);
    b.AddHRule(480, 249, 241);
    b.AddHRule(480, 331, 241);
    b.AddFrame(QRect(480, 249, 241, 123), 6);
    b.AddLabel("Total Face Value", QRect(484, 212, 0, 0));
    b.AddValue(Voucher("VoucherTotal"), QRect(596, 210, 119, 18), Arial(16), Qt::AlignRight);
    b.AddLabel("Bingo Tax Rate", QRect(484, 230, 0, 0));
    b.AddValue(TaxRateText(), QRect(596, 228, 119, 18), Arial(16), Qt::AlignRight);
    b.AddLabel("BINGO TAX", QRect(504, 282, 0, 0), Arial(13, true));
    b.AddPicture(pointer, QRect(488, 281, 13, 17));
    // The mask prints the tax as currency with thousands separators and two decimals.
    b.AddValue(Voucher("TaxAmount", "$ ,#.00"), QRect(596, 280, 113, 18), Arial(16), Qt::AlignRight);
    b.AddLabel("DUE DATE", QRect(488, 344, 0, 0), Arial(13, true));
    b.AddValue(Voucher("DueDate", "mm/dd/yyyy"), QRect(596, 342, 113, 18), Arial(16), Qt::AlignRight);

    TBandItem& notice = b.AddLabel(kNotice, QRect(8, 384, 705, 35), Arial(12, true));
    notice.WordWrap = true;
}

// Header captions and detail values come from one table, so each caption lines up over its values.
void TPrtVoucherForm::BuildColumns()
{
    ColumnHeader.Height = 22;
    ColumnHeader.Frame = fsTop | fsLeft | fsRight;
    Detail.Height = 20;
    Detail.Frame = fsTop | fsLeft | fsRight;
    struct Column {
        int left, width;
        const char* caption;
        const char* field;   // null: the line number
        Qt::Alignment align;
    };
    const auto L = Qt::AlignLeft, R = Qt::AlignRight;
    const Column columns[] = {
        {8, 40, "Ln#", nullptr, R},           {56, 40, "Up", "UpCount", R},       {104, 40, "On", "OnCount", R},
        {160, 81, "Color", "Color", L},       {248, 73, "Style", "Style", L},     {328, 50, "Price", "Price", R},
        {384, 57, "#Sheets", "Sheets", R},    {448, 65, "Value", "Total", R},     {520, 50, "Series", "Series", R},
        {584, 121, "Serial Number", "Serial", L},
    };
    for (const Column& c : columns) {
        ColumnHeader.AddLabel(c.caption, QRect(c.left, 4, c.width, 16), Arial(13, true), c.align);
        // A column with no field prints the row number at print time; the explicit std::function
        // makes both branches of the conditional the same type.
        Detail.AddValue(c.field ? Line(c.field) : std::function<QString()>([this] { return QString::number(RowNumber()); }),
                        QRect(c.left, 3, c.width, 16), Arial(13), c.align);
    }
}

void TPrtVoucherForm::BuildSummary()
{
    Summary.Height = 28;
    Summary.Frame = fsAll;
    TBandItem& faces = Summary.AddValue(Voucher("TotalFaces", ",0"), QRect(8, 6, 137, 16), Arial(13), Qt::AlignRight);
    faces.Name = "QRDBText41";
    faces.OnPrint = [](TBandItem&, QString& text) { text = "Total Faces = " + text; };
    // Sheets and total sit at the left and width of the #Sheets and Value columns, so they line up
    // under those columns.
    Summary.AddValue(Voucher("TotalSheets", ",0"), QRect(384, 6, 57, 16), Arial(13), Qt::AlignRight);
    Summary.AddValue(Voucher("VoucherTotal"), QRect(448, 6, 65, 16), Arial(13), Qt::AlignRight);
}

int TPrtVoucherForm::PrintOn(QPagedPaintDevice& device, int first, int last)
{
    // Page numbers 0 mean from the first page and to the last, as the header states.
    TPrintJob job(device, ReportTitle);
    job.SetPageRange(first, last);
    const bool printed = PrintTo(job) > 0;
    // End is the left operand, so the job is always ended even when nothing printed; a failure of
    // either gives -1.
    return job.End() && printed ? job.PagesSent() : -1;
}

TPrintResult TPrtVoucherForm::Print(const TPrintOutput& output, QWidget* parent)
{
    TPrintout printout;
    printout.Title = ReportTitle;
    // The page count is computed up front, before any printing, for the preview.
    printout.PageCount = CountPages();
    printout.StartWithPreview = true;
    printout.PrintDocument = [this](QPagedPaintDevice& device, int first, int last) {
        return PrintOn(device, first, last);
    };
    printout.Print = [this](QPrinter& printer, int first, int last) {
        const int sent = PrintOn(printer, first, last);
        // The printer route turns a failure into an exception, while the device route only returns
        // -1.
        if (sent < 0) throw EDFError("Error printing page");
        return sent;
    };
    printout.SavePdf = [this](const QString& file) { return PrintToPdf(file); };
    TPrintOutput o = output;
    // The default PDF name is used only when the caller suggests none.
    if (o.SuggestedPdfName.isEmpty()) o.SuggestedPdfName = "Voucher.pdf";
    return PrintOrOfferPdf(o, printout, parent);
}

} // namespace pm
