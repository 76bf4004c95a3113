#pragma once
// The voucher window ("Bingo Voucher"): one bingo card purchase voucher as
// the department issued it, its header and its detail lines, read-only;
// from it the voucher is printed. It shows the data module's current voucher
// (VouQuery) and its detail rows (DetQuery).

#include <QDialog>

#include <functional>
#include <map>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QToolBar;
class QMenuBar;
class QAction;

namespace pm {

class TData;
class TDBGrid;
class TPrtVoucherForm;

class TVoucherForm : public QDialog {
    Q_OBJECT
public:
    explicit TVoucherForm(TData& data, QWidget* parent = nullptr);
    ~TVoucherForm() override;

    // The settings file's window position routines (section "TVoucherForm").
    std::function<void(QWidget*)> RestorePosition;
    std::function<void(QWidget*)> SavePosition;
    // The printed voucher, made on first use when none is given.
    TPrtVoucherForm* PrtVoucherForm = nullptr;
    // Opens the print preview (tests replace it).
    std::function<void(TPrtVoucherForm&)> OnPreview;

    QLabel* StatusLabel;
    TDBGrid* Grid;
    QPlainTextEdit* ShippingNotes;
    QPlainTextEdit* DORNotes;
    QAction* PrintBtn;
    QAction* CloseBtn;
    QAction* Print1;
    QAction* Close1;

    // The label that shows a column of the voucher.
    QLabel* ValueLabel(const QString& column) const;

    void FormShow();
    void FormClose();
    void PrintBtnClick();
    void CloseBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    QLabel* Bound(const QString& column, QWidget* parent);
    void ShowValues();

    TData& data_;
    std::map<QString, QLabel*> values_;
    std::unique_ptr<TPrtVoucherForm> ownPrt_;
    bool shown_ = false;
};

} // namespace pm
