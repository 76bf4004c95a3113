// The voucher window: a downloaded voucher with its detail lines, read-only,
// opened from the main window's View button.
#include "apptest.h"
#include "grids/kvdbgrid.h"
#include "data/vouchercodes.h"
#include "voucher/prtvoucher.h"
#include "voucher/voucherform.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QPlainTextEdit>

namespace pm::test {
namespace {

class AppVoucherForm : public AppFixture {
protected:
    // After the start: choosing the organization at start clears the vouchers.
    void AddDetailedVoucher()
    {
        // Vouchers must be inserted after Start(), and they go straight through the data module's
        // connection. Amounts are stored in ten-thousandths: VoucherTotal 1925000 is expected
        // below as 192.50, and TaxAmount 12345000 would read 1234.50.
        TConnection& c = Data().ADOConnection;
        c.ExecRaw("INSERT INTO Vouchers (DORVoucherID, VoucherNumber, VoucherStatus, IssueDate, IssuedBy, ClassID, "
                  "VoucherTotal, TaxAmount, TotalFaces, TotalSheets, OrgID, OrgName, OrgMailingAddr, OrgMailingCity, "
                  "OrgMailingState, OrgMailingZip, PromoterName, DistributorID, BuyerName, BuyerID, BookletFaces, "
                  "LooseFaces, ShippingNotes, DORNotes) VALUES (501, 42, 'A', 46027, 'J. Carter', 'B', 1925000, "
                  "12345000, 330, 137, '0012345', 'Velland Bingo Club', '12 Harbor Road', 'Harbor Falls', 'VL', "
                  "'40012', 'Harbor Paper Supply', '7001', 'Ann Lee', 'R-118', 18, 6, 'Deliver to the hall, rear "
                  "door.', 'Approved for the third quarter.')");
        // Each string supplies DORDetailID, UpCount, OnCount, Price, Color, Style, Series and
        // Serial, in that order. The third line is the row the test expects to show "LOT" in grid
        // column 1.
        const char* details[] = {"9001, 6, 3, 5000, 'Q', 'B', 77, 'A100'", "9002, 1, 6, 2500, 'R', 'C', 78, 'B200'",
                                 "9003, 1, 99, 100, 'Z', 'Z', 79, 'C300'"};
        // The subquery MAX(VoucherID) attaches every detail line to the voucher inserted just
        // before, whatever key the database gave it.
        for (const char* d : details)
            c.ExecRaw(QString("INSERT INTO VoucherDetail (VoucherID, DORDetailID, UpCount, OnCount, Price, Color, "
                              "Style, Series, Serial) VALUES ((SELECT MAX(VoucherID) FROM Vouchers), %1)").arg(d));
    }
    // Reads the display text of one grid cell. It is only usable while the voucher window exists,
    // because Form() dereferences the shell's VoucherForm without a check.
    QString Cell(int row, int column)
    {
        QAbstractItemModel* m = Form().Grid->model();
        return m->data(m->index(row, column)).toString();
    }
    TVoucherForm& Form() { return *shell->VoucherForm; }
};

TEST_F(AppVoucherForm, ShowsTheVoucherReadOnlyAndEnterMovesRight)
{
    AddOrganization("0012345", "Velland Bingo Club", true);
    Start();
    AddDetailedVoucher();
    Main().PageControl->setCurrentWidget(Main().ePaySheet);
    ASSERT_EQ(Data().VouQuery.RecordCount(), 1);
    bool checked = false;
    // The handler runs while the modal window is open, inside ViewVoucherBtnClick. Setting checked
    // proves it ran, since expectations in a handler that never runs cannot fail.
    dialogAnswers.push_back([&](QDialog& d) {
        EXPECT_EQ(&d, shell->VoucherForm);
        EXPECT_EQ(d.windowTitle(), "Bingo Voucher");
        TVoucherForm& f = Form();
        EXPECT_EQ(f.ValueLabel("VoucherNumber")->text(), "42");
        EXPECT_EQ(f.StatusLabel->text(), VoucherStatusText("A"));
        EXPECT_EQ(f.ValueLabel("IssueDate")->text(), "01/05/2026");
        // The stored 1925000 divided by 10000 gives 192.50, shown with two decimals.
        EXPECT_EQ(f.ValueLabel("VoucherTotal")->text(), "192.50");
        EXPECT_EQ(f.ValueLabel("TotalFaces")->text(), "330");
        EXPECT_EQ(f.ValueLabel("OrgMailingCity")->text(), "Harbor Falls");
        EXPECT_EQ(f.DORNotes->toPlainText(), "Approved for the third quarter.");
        EXPECT_TRUE(f.ShippingNotes->isReadOnly());
        // Three lines; a LOT shows as such; nothing can be changed.
        EXPECT_EQ(f.Grid->model()->rowCount(), 3);
        EXPECT_EQ(Cell(0, 0), "6");
        EXPECT_EQ(Cell(2, 1), "LOT");
        EXPECT_EQ(Cell(0, 7), ColorText("Q"));
        EXPECT_FALSE(f.Grid->CanInsert());
        EXPECT_FALSE(f.Grid->CanDelete());
        EXPECT_TRUE(f.Grid->ReadOnly());
        // Enter on the cell at index 3 moves the selection to index 4, not to the next row. The
        // detail query stays in Browse, so the keystroke starts no edit.
        f.Grid->SetSelectedIndex(3);
        f.Grid->KeyDown(Qt::Key_Return, Qt::NoModifier);
        EXPECT_EQ(f.Grid->SelectedIndex(), 4);
        EXPECT_EQ(Data().DetQuery.State(), TDataSetState::Browse);
        f.resize(700, 600);
        SavePicture(&f, "voucher-window");
        // Printing twice uses the one printed voucher.
        std::vector<TPrtVoucherForm*> printed;
        // The preview is replaced by a recorder, so the Print button and the Print1 menu item can
        // both run without showing anything. The recorder keeps the form each path was handed.
        f.OnPreview = [&](TPrtVoucherForm& p) { printed.push_back(&p); };
        f.PrintBtnClick();
        f.Print1->trigger();
        EXPECT_EQ(printed.size(), 2u);
        // The size check comes first, so that a wrong count cannot index past the vector.
        EXPECT_TRUE(printed.size() == 2 && printed[0] == printed[1]);
        checked = true;
        return true;
    });
    // Opens the window modally; the queued handler above answers it and returns true to close it.
    Main().ViewVoucherBtnClick();
    EXPECT_TRUE(checked);
    // Closing closes the detail rows.
    EXPECT_FALSE(Data().DetQuery.Active());
}

TEST_F(AppVoucherForm, AVoucherWithoutLinesShowsAnEmptyGridAndItsStoredTotals)
{
    AddOrganization("0012345", "Velland Bingo Club", true);
    Start();
    // Only the voucher row is written, so the detail query finds no lines. Its VoucherTotal of
    // 1000000 ten-thousandths is expected as 100.00, the stored value, not a sum of lines.
    Data().ADOConnection.ExecRaw("INSERT INTO Vouchers (DORVoucherID, VoucherNumber, VoucherStatus, VoucherTotal) "
                                 "VALUES (43, 43, 'A', 1000000)");
    Main().PageControl->setCurrentWidget(Main().ePaySheet);
    dialogAnswers.push_back([&](QDialog&) {
        EXPECT_EQ(Form().Grid->model()->rowCount(), 0);
        EXPECT_EQ(Form().ValueLabel("VoucherTotal")->text(), "100.00");
        return true;
    });
    Main().ViewVoucherBtnClick();
    // dialogsShown keeps the title of each dialog shown, newest last.
    EXPECT_EQ(dialogsShown.back(), "Bingo Voucher");
}

} // namespace
} // namespace pm::test
