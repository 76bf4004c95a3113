#pragma once
// The four in-place editors of the active display: TDFEdit (a line edit with
// an edit mask and two hidden buttons), TDFCombobox (a line edit with a
// drop-down list), TDFCheckbox (13 x 13 with a cross) and TDFMemo.

#include "forms/dfeditmask.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QWidget>
#include <functional>

class QToolButton;

namespace pm {

class TDFEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDFEdit(QWidget* parent = nullptr);

    // Index 0 the attachment button, 1 the link button.
    void SetButtonVisible(int index, bool visible);
    bool ButtonVisible(int index) const;
    QToolButton* Button(int index) const { return FButtons[index & 1]; }
    std::function<void(int index)> OnButtonClick;

    // A mask in the platform's syntax (see dfeditmask.h); empty for none.
    void SetEditMask(const QString& editMask);
    QString EditMask() const { return FEditMaskText; }
    // The text as the field receives it.
    QString EditText() const;
    void SetEditText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceButtons();

    QToolButton* FButtons[2];
    QString FEditMaskText;
    TEditMask FMask;
};

class TDFCombobox;

// The pop-up list of a combo: the item under the mouse is selected, the
// arrow and page keys copy the selection into the edit, a click takes the
// item and closes, Enter and Escape close.
class TDFComboList : public QListWidget {
    Q_OBJECT
public:
    explicit TDFComboList(TDFCombobox* combo);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    TDFCombobox* FCombo;
};

class TDFCombobox : public QLineEdit {
    Q_OBJECT
public:
    explicit TDFCombobox(QWidget* parent = nullptr);
    ~TDFCombobox() override;

    static constexpr int DropDownCount = 8;
    void SetItems(const QStringList& items) { FItems = items; }
    const QStringList& Items() const { return FItems; }
    bool ListOpen() const;
    void OpenList();
    void CloseList();
    TDFComboList* List() const { return FList; }
    QToolButton* DropButton() const { return FButton; }

    // Down/Up without the list: the next or previous item into the edit.
    void SelectNext(int step);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TDFComboList;
    void TakeItem(int row, bool close);
    void ListClosed();

    QStringList FItems;
    QToolButton* FButton;
    TDFComboList* FList;
};

class TDFCheckbox : public QWidget {
    Q_OBJECT
public:
    explicit TDFCheckbox(QWidget* parent = nullptr);

    bool Checked() const { return FChecked; }
    // Sets the mark without raising OnChange.
    void SetChecked(bool checked);
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool on);
    void SetColor(const QColor& color);
    // The user toggled it (click or Space).
    std::function<void()> OnChange;
    void Toggle();

    QSize sizeHint() const override { return QSize(13, 13); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool FChecked = false;
    bool FCtl3D = true;
    QColor FColor = Qt::white;
};

class TDFMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TDFMemo(QWidget* parent = nullptr);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int n) { FMaxLength = n; }
    QStringList Lines() const;

private:
    int FMaxLength = 0;
};

} // namespace pm
