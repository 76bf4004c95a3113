/*
 * Lets a user edit a form page's fields in place. One editor of each kind (line edit, combo box,
 * checkbox, memo) waits parked off-screen. EditField moves the matching editor over the field,
 * fills it from the field's data and focuses it. CloseEditor writes the editor's content back,
 * logs the change, recalculates and calls the handlers, unless EditorRefuses keeps an invalid
 * entry open. FActiveField and FEditor are set together and cleared together. FClosing stops
 * re-entry while focus moves during a close, and FForcing marks a close that may not be refused.
 */
#include "forms/dfactivedisplay.h"

#include "forms/dfeditors.h"
#include "forms/dfengine.h"
#include "forms/dfinteract.h"
#include "forms/dfpaint.h"

#include "base/msgbox.h"
#include "components/datetime.h"
#include "components/entry.h"
#include "components/formatting.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>

namespace pm {

namespace {

// Editors wait off-screen until they are needed.
const QPoint kParked(-10000, -10000);

void Park(QWidget* editor)
{
    editor->hide();
    editor->move(kParked);
}

// Base colours the text area and Window colours the rest, so the whole editor takes the field's
// active colour.
void SetBase(QWidget* editor, const QColor& color)
{
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Base, color);
    pal.setColor(QPalette::Window, color);
    editor->setPalette(pal);
}

} // namespace

TDFActiveDisplay::TDFActiveDisplay(QWidget* parent)
    : TDFDisplay(parent), FEdit(new TDFEdit(this)), FCombobox(new TDFCombobox(this)), FCheckbox(new TDFCheckbox(this)),
      FMemo(new TDFMemo(this))
{
    setFocusPolicy(Qt::ClickFocus);
    for (QWidget* editor : {static_cast<QWidget*>(FEdit), static_cast<QWidget*>(FCombobox),
                            static_cast<QWidget*>(FCheckbox), static_cast<QWidget*>(FMemo)}) {
        Park(editor);
        // The filter lets eventFilter see each editor's keys and focus loss.
        editor->installEventFilter(this);
    }
    // The drop-down list is filtered too, but eventFilter passes its events straight on to the
    // base display.
    FCombobox->List()->installEventFilter(this);
    // Button 0 is the attachment button and button 1 the link button, as EditField makes them
    // visible. Without an active field a click does nothing.
    FEdit->OnButtonClick = [this](int index) {
        TDFField* field = FActiveField;
        if (!field)
            return;
        if (index == 0 && OnAttachmentButtonClick)
            OnAttachmentButtonClick(field, -1);
        else if (index == 1 && OnLinkButtonClick)
            OnLinkButtonClick(field, 0);
    };
    // Each checkbox toggle commits at once, without waiting for the editor to close.
    FCheckbox->OnChange = [this] { CheckboxCommit(); };
}

TDFActiveDisplay::~TDFActiveDisplay()
{
    // the editors go with the widget; no commit while being destroyed
    FActiveField = nullptr;
    FEditor = nullptr;
}

void TDFActiveDisplay::SetPageIndex(int index)
{
    TDFDisplay::SetPageIndex(index);
    // A page change closes the editor forcibly, so an invalid entry is put back rather than kept
    // open, and tabbing starts afresh.
    CloseEditorForced();
    FLastTabOrder = -1;
}

bool TDFActiveDisplay::focusNextPrevChild(bool next)
{
    TDFPage* page = CurrentPage();
    // With an editor open, no page or a disabled display, Qt's normal focus chain applies.
    // Otherwise Tab moves on from FLastTabOrder, which CloseEditor records. When that gives no
    // field, FirstTabField picks one for the direction.
    if (FEditor || !page || !isEnabled())
        return TDFDisplay::focusNextPrevChild(next);
    TDFField* field = nullptr;
    if (FLastTabOrder >= 0)
        field = next ? NextField(page, FLastTabOrder) : PriorField(page, FLastTabOrder);
    if (!field)
        field = FirstTabField(page, !next);
    if (!field)
        return TDFDisplay::focusNextPrevChild(next);
    EditField(field);
    return true;
}

void TDFActiveDisplay::CloseEditorForced()
{
    // FForcing makes EditorRefuses put the field's old value back instead of keeping the editor
    // open, so the editor always closes.
    FForcing = true;
    EditField(nullptr);
    FForcing = false;
}

bool TDFActiveDisplay::EditorRefuses()
{
    TDFField* field = FActiveField;
    // Only a writable line editor can refuse; checkbox, combo and memo content is always taken.
    if (!field || FEditor != FEdit || FEdit->isReadOnly())
        return false;
    const QString text = FEdit->EditText();
    if (text == field->Data())
        return false;   // nothing typed: what the field holds stays, whatever it is
    const QString problem = field->EntryProblem(text);
    if (problem.isEmpty())
        return false;
    // Said once for a text; a page change or a resize that takes the editor
    // away leaves the field as it was, and says so when nothing was said.
    const bool told = text == FRefusedText;
    FRefusedText = text;
    FClosing = true;   // the message box takes the focus: no commit from there
    if (FForcing) {
        if (!told)
            ShowError(field->Title() + ": " + problem + " The field keeps its value of before.");
        // The field's own data goes back into the editor, so the commit that follows writes the
        // old value again.
        FEdit->SetEditText(field->Data());
        FClosing = false;
        return false;
    }
    if (!told)
        ShowError(field->Title() + ": " + problem);
    FClosing = false;
    // Focus returns to the editor for correction. Returning true tells CloseEditor to leave it
    // open, with FActiveField still set.
    if (FEditor->isVisible())
        FEditor->setFocus(Qt::OtherFocusReason);
    return true;
}

void TDFActiveDisplay::SetModified(bool on)
{
    FModified = on;
    // The engine's Recalculated flag follows the modified flag, so clearing one clears the other
    // too.
    if (FormEngine())
        FormEngine()->Recalculated = on;
}

void TDFActiveDisplay::EditField(TDFField* field)
{
    // A disabled display neither closes the current editor nor opens a new one.
    if (!isEnabled())
        return;
    CloseEditor();
    if (FActiveField)
        return;   // its text was refused: the editor stays with it
    TDFPage* page = CurrentPage();
    // nullptr only closes; a field from another page is ignored.
    if (!field || !page || field->Page() != page)
        return;
    TDFForm* form = page->Form();
    const qint32 options = PaintOptionsOf(form);
    const bool border = options & dfShowActiveBorder;
    const QColor active = ColorToQColor(form ? form->ActiveColor() : 0x80FFFF);
    const double s = Scale() / 100;
    const QFont font = MakeFormFont(field->FontName(), ScaleTrunc(s, field->FontHeight()), field->FontStyle());

    FActiveField = field;
    FRefusedText.clear();
    // Records the structure version the field was checked against; ForgetLostField compares it to
    // notice a form reloaded under the editor.
    FCheckedStructure = TDefinedStream::StructureVersion();
    switch (field->Format()) {
    case dfCheckbox:
        FEditor = FCheckbox;
        break;
    case dfCombobox:
    case dfCombolist:
        FEditor = FCombobox;
        break;
    case dfMemo:
        FEditor = FMemo;
        break;
    default:
        FEditor = FEdit;
        break;
    }
    const QRect pr = PageRect();
    // The editor covers the scaled field with two more pixels on every side, hence -2 at the left
    // and top and +4 in width and height.
    QRect geometry(pr.left() + ScaleTrunc(s, field->Left()) - 2, pr.top() + ScaleTrunc(s, field->Top()) - 2,
                   ScaleTrunc(s, field->Width()) + 4, ScaleTrunc(s, field->Height()) + 4);
    FEditor->setToolTip(FieldHint(field).replace("\r\n", "\n"));
    FEditor->setProperty("HelpContext", field->HelpContext());

    switch (field->Format()) {
    case dfCheckbox:
        geometry.setWidth(geometry.height());   // square
        FCheckbox->SetColor(active);
        FCheckbox->SetCtl3D(border);
        FCheckbox->SetChecked(field->Checked());
        break;
    case dfCombobox:
    case dfCombolist: {
        QString items = field->ComboItems();
        // ComboItems holds one item per line; an empty value gives no items rather than one empty
        // item.
        FCombobox->SetItems(items.isEmpty() ? QStringList() : SplitLines(items));
        FCombobox->setFont(font);
        SetBase(FCombobox, active);
        FCombobox->setFrame(border);
        // A field with no limit of its own gets 32767 characters.
        FCombobox->setMaxLength(field->Maxlength() > 0 ? field->Maxlength() : 32767);
        FCombobox->setText(field->Data());
        FCombobox->selectAll();
        // Read-only for dfCombolist, so its text can only come from the list.
        FCombobox->setReadOnly(field->Format() == dfCombolist);
        break;
    }
    case dfMemo:
        FMemo->setFont(font);
        SetBase(FMemo, active);
        FMemo->setFrameShape(border ? QFrame::Box : QFrame::NoFrame);
        FMemo->SetMaxLength(field->Maxlength());
        // Stored text ends lines with CR LF, or a lone CR, and both become the \n the memo uses.
        // CloseEditor joins the lines with CR LF again.
        FMemo->setPlainText(QString(field->Data()).replace("\r\n", "\n").replace('\r', '\n'));
        break;
    default: {
        FEdit->setFont(font);
        SetBase(FEdit, active);
        FEdit->setFrame(border);
        FEdit->SetEditMask(QString());   // the old mask must not reshape the new text
        FEdit->setMaxLength(field->Maxlength() > 0 ? field->Maxlength() : 32767);
        // The mask is set only after the length limit, and the text only after the mask, so the
        // text is shaped by this field's mask alone.
        FEdit->SetEditMask(field->EditMask());
        FEdit->SetEditText(field->Data());
        FEdit->selectAll();   // typing replaces, from the first position of a mask
        // A field computed from an expression shows its value but cannot be typed into.
        FEdit->setReadOnly(!field->Expression().isEmpty());
        const bool link = IsLinkExpression(field->Expression())
                          || (!field->DefaultLink().isEmpty() && !IsOverridden(field));
        const bool attachment = !field->Attachment().isEmpty();
        FEdit->SetButtonVisible(1, link);
        FEdit->SetButtonVisible(0, attachment);
        // Each visible button is as wide as the editor is high: a link and an attachment button on
        // an editor 20 pixels high add 40 to its width.
        geometry.setWidth(geometry.width() + (int(link) + int(attachment)) * geometry.height());
        break;
    }
    }
    FEditor->setGeometry(geometry);

    QWidget* editor = FEditor;
    // The handler may swap the editor or open another field; the check below then ends this call.
    if (OnCreateControl)
        OnCreateControl(this, field, editor);
    if (FEditor != editor || FActiveField != field)
        return;   // a handler moved on
    editor->show();
    editor->raise();
    editor->setFocus(Qt::OtherFocusReason);
    // Visiting a field for the first time counts as a change to the form, and marks the field
    // reviewed.
    if (!field->Reviewed())
        SetModified(true);
    field->SetReviewed(true);
    // A field that is not active is shown and at once closed again; the visit still marks it
    // reviewed.
    if (!field->Active())
        CloseEditor();
}

void TDFActiveDisplay::CloseEditor()
{
    // Re-entry from a focus change during a close is ignored.
    if (FClosing)
        return;
    // A field that has left the engine is dropped without a commit before anything touches it.
    ForgetLostField();
    if (!FActiveField || !FEditor)
        return;
    if (EditorRefuses())
        return;
    FRefusedText.clear();
    FClosing = true;
    TDFField* field = FActiveField;
    QWidget* editor = FEditor;
    // whatever happens below, the editor ends closed
    struct TReset {
        TDFActiveDisplay* d;
        ~TReset()
        {
            d->FActiveField = nullptr;
            d->FEditor = nullptr;
            d->FClosing = false;
        }
    } reset{this};

    // Focus moves to the display first. The editor's FocusOut then arrives while FClosing is set,
    // and EditorExit ignores it.
    if (editor->hasFocus() || editor->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    if (FCombobox->ListOpen())
        FCombobox->CloseList();
    Park(editor);
    FLastTabOrder = field->TabOrder();
    const QString old = field->Data();
    switch (field->Format()) {
    case dfPercent: {
        double x = 0;
        // Percent text such as '12.5 %' loses its spaces, $, commas and % and is stored as 0.125;
        // unreadable text stores 0.
        if (!TryStrToFloat(RemoveChars(FEdit->EditText(), " $,%"), x))
            x = 0;
        field->SetAsFloat(x / 100);
        FEdit->clear();
        break;
    }
    case dfCheckbox:
        field->SetChecked(FCheckbox->Checked());
        FCheckbox->SetChecked(false);
        break;
    case dfCombobox:
    case dfCombolist:
        field->SetValue(FCombobox->text());
        FCombobox->clear();
        break;
    case dfMemo:
        field->SetValue(FMemo->Lines().join("\r\n"));
        FMemo->clear();
        break;
    default:
        field->SetValue(FEdit->EditText());
        FEdit->clear();
        break;
    }
    TDFEngine* engine = FormEngine();
    // Checkboxes are left out here: CheckboxCommit already handled each change as it was clicked.
    if (field->Format() != dfCheckbox && field->Data() != old) {
        SetModified(true);
        if (engine)
            engine->LogFieldChange(field->FieldName(), old);
        // The old value is logged before the handlers run. A handler that sets handled stops only
        // the engine's recalculation; the after-change handlers still run.
        bool handled = false;
        if (OnFieldChange)
            OnFieldChange(this, field, handled);
        if (!handled && engine)
            engine->Recalculate();
        if (OnAfterFieldChange)
            OnAfterFieldChange(this);
        if (OnFieldValueChanged)
            OnFieldValueChanged(this, field, old);
    }
    // OnDestroyControl is told last, even when nothing changed.
    if (OnDestroyControl)
        OnDestroyControl(this, field, editor);
}

void TDFActiveDisplay::DropEditor()
{
    // Drops the editor without writing back, for when the field or the engine is gone. FClosing
    // keeps the focus loss from parking from starting a close.
    if (FEditor) {
        if (FEditor->hasFocus())
            setFocus(Qt::OtherFocusReason);
        FClosing = true;
        Park(FEditor);
        FClosing = false;
    }
    FActiveField = nullptr;
    FEditor = nullptr;
}

void TDFActiveDisplay::ForgetLostField()
{
    // a form loaded or changed under an open editor: its field may be gone
    if (!FActiveField || FCheckedStructure == TDefinedStream::StructureVersion())
        return;
    FCheckedStructure = TDefinedStream::StructureVersion();
    TDFEngine* engine = FormEngine();
    bool found = false;
    // Searches the engine's fields for the active one; with no engine the field counts as not
    // found.
    for (int i = 0; engine && !found && i < engine->FieldCount(); ++i)
        found = engine->Fields(i) == FActiveField;
    if (!found)
        DropEditor();
}

void TDFActiveDisplay::EngineChanged(bool isLoading)
{
    ForgetLostField();
    // A newly loaded form starts tabbing from its first field.
    if (isLoading)
        FLastTabOrder = -1;
    TDFDisplay::EngineChanged(isLoading);
}

void TDFActiveDisplay::EngineGone()
{
    // The engine's fields are gone, so nothing is written back.
    DropEditor();
    TDFDisplay::EngineGone();
}

void TDFActiveDisplay::CheckboxCommit()
{
    TDFField* field = FActiveField;
    TDFPage* page = field ? field->Page() : nullptr;
    if (!field || !page)
        return;
    TDFEngine* engine = FormEngine();
    const qint32 group = field->CheckIndex();
    std::vector<TDFField*> members;
    // CheckIndex groups checkboxes. Group 0 means a lone checkbox, so members stays empty;
    // otherwise members includes the clicked field.
    for (int i = 0; i < page->ChildCount(); ++i)
        if (auto* f = dynamic_cast<TDFField*>(page->Children(i)); f && group != 0 && f->CheckIndex() == group)
            members.push_back(f);
    // In a positive group, the member that was checked before the click is logged, with 'true' as
    // its old value.
    if (group > 0 && engine) {
        for (TDFField* f : members)
            if (f->Checked()) {
                engine->LogFieldChange(f->FieldName(), "true");
                break;
            }
    }
    std::vector<std::pair<TDFField*, QString>> before;
    // Every member's data (or only the field's, when it stands alone) is taken before the click,
    // so tell can report each one whose value moved.
    for (TDFField* f : group != 0 ? members : std::vector<TDFField*>{field})
        before.emplace_back(f, f->Data());
    // After the change has gone through: each member whose value moved.
    auto tell = [&] {
        if (OnFieldValueChanged)
            for (const auto& [f, data] : before)
                if (f->Data() != data)
                    OnFieldValueChanged(this, f, data);
    };
    field->SetChecked(FCheckbox->Checked());
    SetModified(true);
    // In a group, every member's OnFieldChange runs whatever handled says, and no recalculation is
    // asked for here.
    if (group != 0) {
        // the members change together; the next recalculation sees them
        for (TDFField* f : members) {
            bool handled = false;
            if (OnFieldChange)
                OnFieldChange(this, f, handled);
            if (OnAfterFieldChange)
                OnAfterFieldChange(this);
        }
        tell();
        return;
    }
    bool handled = false;
    if (OnFieldChange)
        OnFieldChange(this, field, handled);
    if (!handled && engine) {
        engine->Recalculate();
        if (engine->Recalculated)
            SetModified(true);
    }
    if (OnAfterFieldChange)
        OnAfterFieldChange(this);
    tell();
}

void TDFActiveDisplay::ClickObject(TDFObject* object)
{
    auto* field = dynamic_cast<TDFField*>(object);
    if (field && field->Active()) {
        EditField(field);
        // A click on a checkbox toggles it at once. The checks make sure EditField really opened
        // this field, which a handler or a refused entry could have prevented.
        if (field->Format() == dfCheckbox && FEditor == FCheckbox && FActiveField == field) {
            FCheckbox->SetChecked(!FCheckbox->Checked());
            CheckboxCommit();
        }
    }
    TDFDisplay::ClickObject(object);
}

void TDFActiveDisplay::EditorExit()
{
    // Nothing is closed while a close is under way, or while the combo's list is open and has
    // taken focus from the editor.
    if (FClosing || !FEditor || FCombobox->ListOpen())
        return;
    EditField(nullptr);
}

void TDFActiveDisplay::InsertDateLine()
{
    // 'c' is the format used when the field gives none.
    const QString format = FActiveField && !FActiveField->DisplayFormat().isEmpty() ? FActiveField->DisplayFormat()
                                                                                     : QString("c");
    QTextCursor c(FMemo->document());
    c.movePosition(QTextCursor::Start);
    const QString line = FormatDateTime(format, Now());
    c.insertText(line + "\n");
    // The caret goes to the end of the new first line, for example after 10 characters for a
    // 10-character date.
    c.setPosition(int(line.size()));
    FMemo->setTextCursor(c);
}

bool TDFActiveDisplay::HandleKey(QKeyEvent* event)
{
    if (!FActiveField || !FEditor)
        return false;
    const int key = event->key();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (key == Qt::Key_F9 && FEditor == FMemo) {
        InsertDateLine();
        return true;
    }
    // Enter moves on like Tab, except in a memo, where it starts a new line.
    const bool enter = (key == Qt::Key_Return || key == Qt::Key_Enter) && FEditor != FMemo;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || enter) {
        TDFPage* page = CurrentPage();
        const qint32 order = FActiveField->TabOrder();
        // Shift with Tab or Enter, or Backtab, moves back; off the end of the order, the editor
        // closes.
        EditField(shift || key == Qt::Key_Backtab ? PriorField(page, order) : NextField(page, order));
        return true;
    }
    if (key == Qt::Key_Escape) {
        // a refused text is given up for the field's value of before
        if (FEditor == FEdit && !FActiveField->EntryProblem(FEdit->EditText()).isEmpty())
            FEdit->SetEditText(FActiveField->Data());
        EditField(nullptr);
        return true;
    }
    return false;
}

bool TDFActiveDisplay::eventFilter(QObject* watched, QEvent* event)
{
    // Events of the combo's list skip the editor handling.
    if (watched == FCombobox->List())
        return TDFDisplay::eventFilter(watched, event);
    if (watched == FEditor) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Alt+Down and the arrows belong to the combo
            if (HandleKey(key))
                return true;
        } else if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Focus lost to another window or to a popup keeps the editor open.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                EditorExit();
        }
    }
    return TDFDisplay::eventFilter(watched, event);
}

void TDFActiveDisplay::resizeEvent(QResizeEvent* event)
{
    // Closed forcibly before the display lays out again: the editor's geometry was set for the old
    // size, and a refused entry cannot keep it open.
    CloseEditorForced();
    TDFDisplay::resizeEvent(event);
}

} // namespace pm
