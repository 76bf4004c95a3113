#pragma once
// TDFActiveDisplay: the display in which the user edits fields in place. One
// editor at a time is opened over a field; leaving it commits the typed text
// into the field, logs the change and recalculates the form.

#include "forms/dfdisplay.h"

#include <functional>

namespace pm {

class TDFEdit;
class TDFCombobox;
class TDFCheckbox;
class TDFMemo;

class TDFActiveDisplay : public TDFDisplay {
    Q_OBJECT
public:
    using TControlEvent = std::function<void(TDFActiveDisplay* sender, TDFField* field, QWidget* control)>;
    using TFieldChangeEvent = std::function<void(TDFActiveDisplay* sender, TDFField* field, bool& handled)>;
    using TAfterChangeEvent = std::function<void(TDFActiveDisplay* sender)>;
    using TFieldButtonEvent = std::function<void(TDFField* field, int index)>;

    explicit TDFActiveDisplay(QWidget* parent = nullptr);
    ~TDFActiveDisplay() override;

    void SetPageIndex(int index) override;
    // Commits and closes the open editor, then opens one on field; none only
    // closes. Nothing while the display is disabled.
    virtual void EditField(TDFField* field);
    // Commits the open editor's value into its field and hides it. A text
    // the field refuses (TDFField::EntryProblem) is told once, in plain words
    // led by the field's title, and stays in the open editor; EditField then
    // opens no other field. Escape gives the text up.
    virtual void CloseEditor();

    TDFField* ActiveField() const { return FActiveField; }
    QWidget* ActiveEditor() const { return FEditor; }
    bool Modified() const { return FModified; }
    // Modified and the engine's Recalculated become on.
    void SetModified(bool on);

    // The editors, created once and kept.
    TDFEdit* Edit() const { return FEdit; }
    TDFCombobox* Combobox() const { return FCombobox; }
    TDFCheckbox* Checkbox() const { return FCheckbox; }
    TDFMemo* Memo() const { return FMemo; }

    TControlEvent OnCreateControl;
    // Raised on every close, changed or not.
    TControlEvent OnDestroyControl;
    TFieldChangeEvent OnFieldChange;
    // A field took another value from its editor (raised after the form
    // recalculated), with the text it held before.
    using TValueChangeEvent = std::function<void(TDFActiveDisplay* sender, TDFField* field, const QString& before)>;
    TValueChangeEvent OnFieldValueChanged;
    TAfterChangeEvent OnAfterFieldChange;
    TFieldButtonEvent OnLinkButtonClick;
    TFieldButtonEvent OnAttachmentButtonClick;

protected:
    void EngineChanged(bool isLoading) override;
    void EngineGone() override;
    void ClickObject(TDFObject* object) override;
    TdfPaintMode PaintMode() const override { return pmActive; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tab and Shift+Tab on the display with no field open go on from the
    // field closed last on the page (from the first or the last field when
    // none was), not to the window's other controls.
    bool focusNextPrevChild(bool next) override;

private:
    void CheckboxCommit();
    // True when the open editor's text is refused and the editor stays. A
    // forced close (page change, resize) gives the text up instead.
    bool EditorRefuses();
    void CloseEditorForced();
    void EditorExit();
    bool HandleKey(QKeyEvent* event);
    void InsertDateLine();
    // Closes the editor without touching its field, which is gone.
    void DropEditor();
    void ForgetLostField();

    TDFEdit* FEdit;
    TDFCombobox* FCombobox;
    TDFCheckbox* FCheckbox;
    TDFMemo* FMemo;
    TDFField* FActiveField = nullptr;
    QWidget* FEditor = nullptr;
    bool FClosing = false;
    bool FForcing = false;
    QString FRefusedText;   // the text the open editor's field refused last; said once
    qint32 FLastTabOrder = -1;   // TabOrder of the field closed last on this page; -1 none
    bool FModified = false;
    quint64 FCheckedStructure = 0;   // the tree's structure when ActiveField was last found in it
};

} // namespace pm
