/*
 * Builds the read-only voucher window in code: a menu and toolbar, a title strip with the status,
 * captioned labels for the voucher header, two note memos and a detail grid. Every label made by
 * Bound is registered in values_ under its column name, and ShowValues fills them all from the
 * current VouQuery row in one pass. The showEvent/done overrides turn Qt's show and close into
 * exactly one FormShow and one FormClose per showing: FormShow opens the detail query and attaches
 * the grid, and FormClose detaches it and closes the query. The printed report is created on the
 * first Print and reused after that.
 */
#include "voucher/voucherform.h"

#include "grids/kvdbgrid.h"
#include "data/datamodule.h"
#include "data/vouchercodes.h"
#include "voucher/prtvoucher.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace pm {

namespace {

// Sizes are set in pixels, not points, so the layout does not grow or shrink with the screen's
// point-to-pixel scaling.
QFont PixelFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QLabel* Caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(PixelFont(11));
    // Overrides the form-wide navy rule for labels, so captions stay black while values are navy.
    label->setStyleSheet(QStringLiteral("color: black;"));
    return label;
}

} // namespace

TVoucherForm::TVoucherForm(TData& data, QWidget* parent) : QDialog(parent), data_(data)
{
    setObjectName("VoucherForm");
    setWindowTitle("Bingo Voucher");
    setModal(true);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("TVoucherForm { background: white; } QLabel { color: navy; }"));
    setFont(PixelFont(15));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 6);
    v->setSpacing(4);
    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu("&File");
    Print1 = file->addAction("&Print");
    file->addSeparator();
    Close1 = file->addAction("&Close");
    v->setMenuBar(menu);
    auto* tools = new QToolBar(this);
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    PrintBtn = tools->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), "Print");
    CloseBtn = tools->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), "Close");
    v->addWidget(tools);
    // Menu items and toolbar buttons share the same two handlers.
    for (QAction* a : {PrintBtn, Print1})
        connect(a, &QAction::triggered, this, &TVoucherForm::PrintBtnClick);
    for (QAction* a : {CloseBtn, Close1})
        connect(a, &QAction::triggered, this, &TVoucherForm::CloseBtnClick);

    // Title bar: maroon, the status at its right end.
    auto* title = new QFrame(this);
    title->setObjectName("TitleBar");
    title->setStyleSheet(QStringLiteral("#TitleBar { background: maroon; }"));
    auto* th = new QHBoxLayout(title);
    th->setContentsMargins(6, 3, 6, 3);
    auto* titleText = new QLabel(QStringLiteral(" Bingo Voucher"), title);
    titleText->setFont(PixelFont(16, true));
    titleText->setStyleSheet(QStringLiteral("color: white;"));
    StatusLabel = new QLabel(title);
    StatusLabel->setObjectName("VoucherStatus");
    StatusLabel->setFont(PixelFont(16, true));
    StatusLabel->setStyleSheet(QStringLiteral("color: yellow;"));
    StatusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // StatusLabel is not made by Bound, so it is registered here by hand so that ShowValues fills
    // it with VoucherStatus.
    values_["VoucherStatus"] = StatusLabel;
    th->addWidget(titleText);
    th->addStretch(1);
    th->addWidget(StatusLabel);
    v->addWidget(title);

    auto* body = new QWidget(this);
    auto* g = new QGridLayout(body);
    g->setContentsMargins(10, 4, 10, 4);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(2);
    int row = 0;
    // A caption goes in row r and its value directly below in row r + 1, in the same column.
    auto pair = [&](const QString& caption, const QString& column, int r, int c) {
        g->addWidget(Caption(caption, body), r, c);
        g->addWidget(Bound(column, body), r + 1, c);
    };
    pair("Voucher Number", "VoucherNumber", row, 0);
    pair("Date Issued", "IssueDate", row, 1);
    pair("Issued By", "IssuedBy", row, 2);
    pair("Class", "ClassID", row, 3);
    // The lookup cannot fail: pair has just registered ClassID through Bound.
    values_["ClassID"]->setFont(PixelFont(15, true));
    // Totals box (aqua) at the right.
    auto* totals = new QFrame(body);
    totals->setObjectName("TotalsBox");
    totals->setStyleSheet(QStringLiteral("#TotalsBox { background: aqua; border: 1px solid teal; }"));
    auto* tg = new QGridLayout(totals);
    tg->setContentsMargins(8, 4, 8, 4);
    tg->setVerticalSpacing(1);
    int t = 0;
    for (const auto& [caption, column] :
         {std::pair<const char*, const char*>{"Total Faces", "TotalFaces"}, {"Total Sheets", "TotalSheets"},
          {"Total Face Value", "VoucherTotal"}}) {
        tg->addWidget(Caption(caption, totals), t, 0);
        QLabel* value = Bound(column, totals);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        tg->addWidget(value, t, 1);
        ++t;
    }
    // The totals box spans four grid rows in column 4, top-aligned, beside the first two
    // caption/value rows.
    g->addWidget(totals, row, 4, 4, 1, Qt::AlignTop);
    // Skips the caption and value rows that the first group of pairs used.
    row += 2;

    g->addWidget(Caption("Organization Mailing Address", body), row, 0, 1, 3);
    g->addWidget(Caption("File Number", body), row, 3);
    ++row;
    g->addWidget(Bound("OrgName", body), row, 0, 1, 3);
    g->addWidget(Bound("OrgID", body), row, 3);
    ++row;
    g->addWidget(Bound("OrgMailingAddr", body), row, 0, 1, 3);
    ++row;
    auto* cityLine = new QHBoxLayout;
    cityLine->setSpacing(8);
    cityLine->addWidget(Bound("OrgMailingCity", body));
    cityLine->addWidget(Bound("OrgMailingState", body));
    cityLine->addWidget(Bound("OrgMailingZip", body));
    cityLine->addStretch(1);
    // City, state and zip share one spanned cell, and the stretch keeps them packed to the left.
    g->addLayout(cityLine, row, 0, 1, 3);
    ++row;
    g->addWidget(Caption("Promoter", body), row, 0, 1, 3);
    g->addWidget(Caption("File Number", body), row, 3);
    g->addWidget(Caption("Authorized Representative", body), row, 4);
    ++row;
    g->addWidget(Bound("PromoterName", body), row, 0, 1, 3);
    g->addWidget(Bound("DistributorID", body), row, 3);
    g->addWidget(Bound("BuyerName", body), row, 4);
    ++row;
    g->addWidget(Caption("Rep ID Number", body), row, 4);
    ++row;
    g->addWidget(Bound("BuyerID", body), row, 4);
    ++row;
    g->addWidget(Caption("Shipping Notes", body), row, 0, 1, 3);
    g->addWidget(Caption("DOR Notes", body), row, 3, 1, 2);
    ++row;
    // The memos are not QLabels, so ShowValues fills them separately instead of through values_.
    auto memo = [body](const char* name) {
        auto* m = new QPlainTextEdit(body);
        m->setObjectName(name);
        m->setReadOnly(true);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setFixedHeight(52);
        m->setFont(PixelFont(13));
        m->setStyleSheet(QStringLiteral("QPlainTextEdit { color: navy; background: white; }"));
        return m;
    };
    ShippingNotes = memo("ShippingNotes");
    DORNotes = memo("DORNotes");
    g->addWidget(ShippingNotes, row, 0, 1, 3);
    g->addWidget(DORNotes, row, 3, 1, 2);
    // Column 2 absorbs any spare width, so the totals column keeps its natural size.
    g->setColumnStretch(2, 1);
    v->addWidget(body);

    Grid = new TDBGrid(this);
    Grid->setObjectName("Grid");
    // Insert and delete are enabled here but removed in FormShow once the data set is attached.
    Grid->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgTabs | dgConfirmDelete | dgCancelOnExit
                     | dgAllowInsert | dgAllowDelete);
    Grid->SetReadOnly(true);
    Grid->EnterAsTab = true;
    const QColor teal(0, 128, 128);
    auto column = [](const char* field, const char* caption, int width, Qt::Alignment titleAlign) {
        TColumn c;
        c.FieldName = QLatin1String(field);
        c.Title.Caption = QLatin1String(caption);
        c.Title.Alignment = titleAlign;
        c.Width = width;
        return c;
    };
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    const auto centre = Qt::AlignHCenter | Qt::AlignVCenter;
    // The spacer has no field; it is an empty teal gap between the numeric columns and the text
    // columns, at index 6.
    TColumn spacer;
    spacer.Width = 12;
    spacer.Color = teal;
    // "On" and "Series" are a little wider than the Windows grid had them:
    // this grid's cell margins would cut "LOT" and the title "Series".
    std::vector<TColumn> columns{column("UpCount", "Up", 30, right),        column("OnCount", "On", 36, right),
                                 column("Price", "Price", 50, right),       column("FaceCount", "Faces/Set", 65, right),
                                 column("Sheets", "Sheets", 70, right),     column("Total", "Total", 77, right),
                                 spacer,
                                 column("Color", "Color", 95, centre),      column("Style", "Style", 95, centre),
                                 column("Series", "Series", 52, Qt::AlignLeft | Qt::AlignVCenter),
                                 column("Serial", "Serial", 102, centre)};
    // Indices 7, 8 and 10 are Color, Style and Serial, whose cells are centred like their titles;
    // Series keeps the default. These indices shift if the list above is reordered.
    columns[7].Alignment = centre;
    columns[8].Alignment = centre;
    columns[10].Alignment = centre;
    Grid->SetColumns(std::move(columns));
    Grid->setFont(PixelFont(13));
    Grid->setStyleSheet(QStringLiteral(
        "QTableView { color: navy; gridline-color: teal; }"
        "QHeaderView::section { background: teal; color: white; font: bold 12px \"Liberation Sans\";"
        " border: 1px solid #006060; padding: 1px 3px; }"
        "QTableCornerButton::section { background: teal; }"));
    v->addWidget(Grid, 1);
    resize(700, 560);
}

TVoucherForm::~TVoucherForm() = default;

QLabel* TVoucherForm::Bound(const QString& column, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(column);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // A second Bound for the same column replaces the first label in the map, so only the last one
    // is filled.
    values_[column] = label;
    return label;
}

QLabel* TVoucherForm::ValueLabel(const QString& column) const
{
    const auto it = values_.find(column);
    // Returns null for a column that no label shows.
    return it == values_.end() ? nullptr : it->second;
}

void TVoucherForm::ShowValues()
{
    TDataSet& v = data_.VouQuery;
    // An inactive query or a missing field blanks the label, so no text from a previous voucher
    // stays on screen.
    for (auto& [column, label] : values_) {
        const TField* field = v.Active() ? v.FindField(column) : nullptr;
        label->setText(field ? field->DisplayText() : QString());
    }
    const TField* shipping = v.Active() ? v.FindField("ShippingNotes") : nullptr;
    const TField* notes = v.Active() ? v.FindField("DORNotes") : nullptr;
    ShippingNotes->setPlainText(shipping ? shipping->AsString() : QString());
    DORNotes->setPlainText(notes ? notes->AsString() : QString());
}

void TVoucherForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // shown_ keeps a repeated showEvent, such as after a restore from minimized, from running
    // FormShow again.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TVoucherForm::done(int result)
{
    // Qt routes accept, reject and closing the window through done; shown_ makes FormClose run
    // once, and only after FormShow has run.
    if (shown_) {
        shown_ = false;
        FormClose();
    }
    QDialog::done(result);
}

void TVoucherForm::FormShow()
{
    // The detail query is opened before the grid is attached to it.
    data_.OpenVoucherDetail();
    Grid->SetDataSet(&data_.DetQuery);
    Grid->SetOptions(Grid->Options() & ~(dgAllowInsert | dgAllowDelete));
    // Columns 0 to 2 (Up, On, Price) are made read-only here and released again in FormClose.
    for (int i = 0; i <= 2; ++i)
        Grid->SetColumnReadOnly(i, true);
    ShowValues();
    if (RestorePosition)
        RestorePosition(this);
}

void TVoucherForm::FormClose()
{
    // The position is saved before the grid and query are torn down.
    if (SavePosition)
        SavePosition(this);
    for (int i = 0; i <= 2; ++i)
        Grid->SetColumnReadOnly(i, false);
    // The grid is detached before the query closes, so it never holds a closed data set.
    Grid->SetDataSet(nullptr);
    data_.DetQuery.Close();
}

void TVoucherForm::PrintBtnClick()
{
    // A PrtVoucherForm set from outside is used as it is and not owned; otherwise one is created,
    // owned by ownPrt_ and kept for later clicks.
    if (!PrtVoucherForm) {
        ownPrt_ = std::make_unique<TPrtVoucherForm>(data_);
        PrtVoucherForm = ownPrt_.get();
    }
    if (OnPreview)
        OnPreview(*PrtVoucherForm);
    else
        PrtVoucherForm->Print({}, this);
}

void TVoucherForm::CloseBtnClick()
{
    close();
}

} // namespace pm
