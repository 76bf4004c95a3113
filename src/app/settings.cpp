/*
 * Copies control values and window geometry to and from a TIniFile. ControlValue and
 * ApplyControlValue encode one control as text according to its Qt type. WalkTagged visits a
 * window's controls depth-first, and ReadTaggedControls and WriteTaggedControls run that pair over
 * each control it visits, keyed by object name. Window geometry lives in a section named after the
 * window's class, and a restored rectangle passes through KeepOnScreen before it is applied.
 */
#include "app/settings.h"

#include "base/kvcontrols.h"
#include "base/utils.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace pm {

bool IsCheckedValue(const QString& value)
{
    // Only the first character counts: "Yes", "x" and "1" check, while "N", "0" and an empty value
    // do not.
    return !value.isEmpty() && QStringLiteral("YyXxTt1").contains(value.at(0));
}

bool ControlValue(const QWidget* control, QString& value)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) {
        value = edit->text();
    } else if (auto* combo = qobject_cast<const QComboBox*>(control)) {
        // A non-editable combo with nothing selected gives an empty value.
        value = combo->isEditable() ? combo->currentText()
                                    : (combo->currentIndex() >= 0 ? combo->currentText() : QString());
    } else if (auto* text = qobject_cast<const TStaticText*>(control)) {
        value = text->text();
    } else if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control)) {
        value = static_cast<const QAbstractButton*>(control)->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
    } else if (auto* list = qobject_cast<const QListWidget*>(control)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        value = items.join(',');
    } else {
        return false;
    }
    return true;
}

bool ApplyControlValue(QWidget* control, const QString& value)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // Matching is exact and case-sensitive. An editable combo selects a matching item when
        // there is one and shows the value either way; a non-editable combo with no match gets
        // index -1, so nothing is selected.
        const int index = combo->findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (combo->isEditable()) {
            if (index >= 0)
                combo->setCurrentIndex(index);
            combo->setEditText(value);
        } else {
            combo->setCurrentIndex(index);
        }
    } else if (auto* text = qobject_cast<TStaticText*>(control)) {
        text->setText(value);
    } else if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
        static_cast<QAbstractButton*>(control)->setChecked(IsCheckedValue(value));
    } else if (auto* list = qobject_cast<QListWidget*>(control)) {
        // The list is cleared first so it holds exactly the stored items; an empty value leaves it
        // empty instead of adding one blank item.
        list->clear();
        if (!value.isEmpty())
            list->addItems(value.split(','));
    } else {
        return false;
    }
    return true;
}

namespace {

template <typename Fn>
void WalkTagged(QWidget* container, Fn&& fn)
{
    const QObjectList children = container->children();
    for (QObject* child : children) {
        auto* w = qobject_cast<QWidget*>(child);
        // Plain labels are no controls of their own.
        if (!w || (qobject_cast<QLabel*>(w) && !qobject_cast<TStaticText*>(w)))
            continue;
        // Recursing before the container is handled gives children-first order; the children of a
        // skipped label are not visited either.
        WalkTagged(w, fn);
    }
    // A control takes part only with a non-zero tag and an object name, because the name is its
    // key in the section.
    if (Tag(container) != 0 && !container->objectName().isEmpty())
        fn(container);
}

} // namespace

void ReadTaggedControls(const TIniFile& ini, const QString& section, QWidget* container)
{
    WalkTagged(container, [&](QWidget* control) {
        QString current;
        if (!ControlValue(control, current))
            return;
        // The control's current value is the default, so a missing key re-applies what the control
        // already holds.
        ApplyControlValue(control, ini.ReadString(section, control->objectName(), current));
    });
}

void WriteTaggedControls(TIniFile& ini, const QString& section, QWidget* container)
{
    WalkTagged(container, [&](QWidget* control) {
        QString value;
        if (ControlValue(control, value))
            ini.WriteString(section, control->objectName(), value);
    });
}

QString FormClassName(const QWidget* window)
{
    QString name = QString::fromLatin1(window->metaObject()->className());
    const int colon = name.lastIndexOf(QLatin1String("::"));
    // "pm::TMainForm" gives "TMainForm"; a name without "::" is used whole.
    return colon >= 0 ? name.mid(colon + 2) : name;
}

void SaveWindowPosition(TIniFile& ini, QWidget* window)
{
    const QString section = FormClassName(window);
    int state = 0;
    if (window->isMinimized())
        state = 1;
    else if (window->isMaximized())
        state = 2;
    ini.WriteString(section, "WindowState", QString::number(state));
    // A minimized or maximized window writes only its state, so geometry from an earlier normal
    // save stays in the file.
    if (state == 0) {
        ini.WriteString(section, "Left", QString::number(window->x()));
        ini.WriteString(section, "Top", QString::number(window->y()));
        ini.WriteString(section, "Height", QString::number(window->height()));
        ini.WriteString(section, "Width", QString::number(window->width()));
    }
}

void SaveWindowPosition(QWidget* window)
{
    TIniFile ini(IniFileName());
    SaveWindowPosition(ini, window);
}

namespace {

int ReadNumber(const TIniFile& ini, const QString& section, const QString& key, int current)
{
    bool ok = false;
    // A stored " 42 " reads as 42; text that is not a whole number, such as "abc", keeps the
    // current value.
    const int value = ini.ReadString(section, key, QString::number(current)).trimmed().toInt(&ok);
    return ok ? value : current;
}

} // namespace

void RestoreWindowPosition(const TIniFile& ini, QWidget* window)
{
    const QString section = FormClassName(window);
    const int state = ReadNumber(ini, section, "WindowState", 0);
    // Minimized and maximized windows return here without reading any stored geometry.
    if (state == 1) {
        window->setWindowState(Qt::WindowMinimized);
        return;
    }
    if (state == 2) {
        window->setWindowState(Qt::WindowMaximized);
        return;
    }
    // The window goes back to the normal state first, so the move and resize below apply to the
    // normal window.
    window->setWindowState(Qt::WindowNoState);
    if (!ini.ValueExists(section, "Left")) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize total = screen->virtualSize();
            const int monitors = std::max<int>(1, int(QGuiApplication::screens().size()));
            // The virtual width is split evenly among the screens. A 3840 by 1080 desktop of two
            // screens and an 800 by 600 window give x = (1920 - 800) / 2 = 560 and y = (1080 -
            // 600) / 2 = 240. That position then serves as the default for the reads below.
            window->move((total.width() / monitors - window->width()) / 2, (total.height() - window->height()) / 2);
        }
    }
    const int left = ReadNumber(ini, section, "Left", window->x());
    const int top = ReadNumber(ini, section, "Top", window->y());
    const int height = ReadNumber(ini, section, "Height", window->height());
    const int width = ReadNumber(ini, section, "Width", window->width());
    const QRect placed = KeepOnScreen(QRect(left, top, width, height));
    window->move(placed.topLeft());
    window->resize(placed.size());
}

QRect KeepOnScreen(const QRect& rect)
{
    // The screen under the window's centre, else the primary one (a monitor
    // that is gone, or a position typed into the settings file).
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return rect;
    const QRect area = screen->availableGeometry();
    if (area.isEmpty())
        return rect;
    // The size is capped at the area and kept at least 1 by 1, so the clamp ranges below never
    // invert. For example, with an area of 1920 by 1040 at the origin, a 400 by 300 rectangle at x
    // 1800 keeps its size and moves to x 1520.
    QRect r(rect.topLeft(), rect.size().boundedTo(area.size()).expandedTo(QSize(1, 1)));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
    return r;
}

void RestoreWindowPosition(QWidget* window)
{
    RestoreWindowPosition(TIniFile(IniFileName()), window);
}

} // namespace pm
