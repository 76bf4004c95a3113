/*
 * Gives the program's entry controls their focus colouring and keyboard behaviour, and supplies
 * the focus walk that Enter uses and menu items driven by a stored handler. Each control class
 * keeps its own remembered colour and flag, which TakeColour and GiveColourBack use to swap one
 * palette role in and out around focus changes. The check box and combo box handle Enter and
 * Escape themselves, and other windows can route Enter through HandleEnterKey, which calls
 * FocusNextControl. Tags live as a dynamic 'tag' property on any QObject.
 */
#include "base/kvcontrols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QVariant>

namespace pm {

int Tag(const QObject* object)
{
    // A null object or a missing or non-numeric property reads as 0.
    return object ? object->property("tag").toInt() : 0;
}

void SetTag(QObject* object, int tag)
{
    object->setProperty("tag", tag);
}

namespace {

void TakeColour(QWidget* w, QPalette::ColorRole role, const QColor& colour, QColor& remembered, bool& coloured)
{
    // The original colour is recorded only on the first take, so a second focus-in cannot
    // overwrite it with the focus colour.
    if (!coloured) {
        remembered = w->palette().color(role);
        coloured = true;
    }
    QPalette p = w->palette();
    p.setColor(role, colour);
    w->setPalette(p);
}

void GiveColourBack(QWidget* w, QPalette::ColorRole role, const QColor& remembered, bool& coloured)
{
    // Does nothing when the colour was never taken, so a focus-out without a prior focus-in leaves
    // the palette alone.
    if (!coloured)
        return;
    QPalette p = w->palette();
    p.setColor(role, remembered);
    w->setPalette(p);
    coloured = false;
}

void SendKey(QWidget* target, int key)
{
    // Only a press is sent, without text and without a release.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

} // namespace

TkvEdit::TkvEdit(QWidget* parent) : QLineEdit(parent) {}

void TkvEdit::focusInEvent(QFocusEvent* event)
{
    TakeColour(this, QPalette::Base, FocusedColor, remembered_, coloured_);
    QLineEdit::focusInEvent(event);
}

void TkvEdit::focusOutEvent(QFocusEvent* event)
{
    GiveColourBack(this, QPalette::Base, remembered_, coloured_);
    QLineEdit::focusOutEvent(event);
}

TkvCheckBox::TkvCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

// The check box fills its background only while it shows the focus colour,
// so that otherwise it takes the colour of whatever it sits on.
void TkvCheckBox::focusInEvent(QFocusEvent* event)
{
    TakeColour(this, QPalette::Window, FocusedColor, remembered_, coloured_);
    setAutoFillBackground(true);
    QCheckBox::focusInEvent(event);
}

void TkvCheckBox::focusOutEvent(QFocusEvent* event)
{
    GiveColourBack(this, QPalette::Window, remembered_, coloured_);
    setAutoFillBackground(false);
    QCheckBox::focusOutEvent(event);
}

void TkvCheckBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter moves to the next control instead of toggling the box.
        FocusNextControl(window());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Escape first restores the colour, then passes Escape on to the window; a check box that
        // is its own window does not send it to itself.
        GiveColourBack(this, QPalette::Window, remembered_, coloured_);
        setAutoFillBackground(false);
        event->accept();
        if (window() != this)
            SendKey(window(), Qt::Key_Escape);
        return;
    }
    QCheckBox::keyPressEvent(event);
}

TkvComboBox::TkvComboBox(QWidget* parent) : QComboBox(parent) {}

void TkvComboBox::focusInEvent(QFocusEvent* event)
{
    TakeColour(this, QPalette::Base, FocusedColor, remembered_, coloured_);
    QComboBox::focusInEvent(event);
}

void TkvComboBox::focusOutEvent(QFocusEvent* event)
{
    GiveColourBack(this, QPalette::Base, remembered_, coloured_);
    QComboBox::focusOutEvent(event);
}

void TkvComboBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        FocusNextControl(window());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // The same Escape handling as the check box, restoring the Base role instead.
        GiveColourBack(this, QPalette::Base, remembered_, coloured_);
        event->accept();
        if (window() != this)
            SendKey(window(), Qt::Key_Escape);
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool IsEntryControl(const QWidget* widget)
{
    // qobject_cast also matches subclasses, so the Tkv controls and a combo box's inner line edit
    // count.
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QCheckBox*>(widget)
        || qobject_cast<const QComboBox*>(widget);
}

void FocusNextControl(QWidget* window, bool forward)
{
    QWidget* current = window->focusWidget();
    // With no focus widget, the walk starts from the window itself.
    if (!current)
        current = window;
    // Walk the focus chain of the window to the next control that takes the
    // focus by Tab; the chain is circular, so the last control leads to the first.
    QWidget* w = current;
    for (;;) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        // Stops after a full circle without a candidate, or when the chain ends.
        if (!w || w == current)
            return;
        // A candidate must belong to this window rather than a child window, accept Tab focus, be
        // visible within the window, be enabled, and not hand its focus to a proxy.
        if (w->window() == window && w != window && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window)
            && w->isEnabled() && !w->focusProxy()) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

bool HandleEnterKey(QWidget* window, QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    QWidget* focus = window->focusWidget();
    if (!focus)
        return false;
    // The line edit inside an editable combo box belongs to the combo box.
    if (auto* combo = qobject_cast<QComboBox*>(focus->parentWidget()); combo && combo->lineEdit() == focus)
        focus = combo;
    // Item views get a Tab key, so they move on by their own rules.
    if (auto* grid = qobject_cast<QAbstractItemView*>(focus)) {
        SendKey(grid, Qt::Key_Tab);
        event->accept();
        return true;
    }
    if (IsEntryControl(focus)) {
        FocusNextControl(window);
        event->accept();
        return true;
    }
    // Any other widget, such as a button, leaves Enter to the caller.
    return false;
}

TMenuItem::TMenuItem(const QString& caption, QObject* parent) : QAction(caption, parent)
{
    // The handler is read when the action triggers, so OnClick can be set or replaced after
    // construction.
    connect(this, &QAction::triggered, this, [this] {
        if (OnClick)
            OnClick();
    });
}

void EnableMenuItems(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        auto* item = qobject_cast<TMenuItem*>(action);
        // Actions that are not TMenuItems, and items without a handler, are disabled.
        action->setEnabled(item && bool(item->OnClick));
    }
}

} // namespace pm
