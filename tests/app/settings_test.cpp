// The settings routines: tagged controls, value encoding, window positions.
#include "base/kvcontrols.h"
#include "app/settings.h"
#include "base/inifile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pm {
namespace {

class TTestForm : public QWidget {};

// Builds one control of each kind under box, so a single widget tree feeds both
// WriteTaggedControls and ReadTaggedControls; the controls are children of box (edit and check
// through inner) and are freed with it by Qt's parent ownership.
struct Controls {
    QWidget box;
    QLineEdit* edit;
    QCheckBox* check;
    QComboBox* list;      // drop-down list
    QComboBox* combo;     // editable
    QListWidget* items;
    TStaticText* stat;
    QLabel* label;
    QLineEdit* untagged;
    Controls()
    {
        auto* inner = new QWidget(&box);   // controls inside a panel are found too
        edit = new QLineEdit("start", inner);
        check = new QCheckBox(inner);
        list = new QComboBox(&box);
        list->addItems({"One", "Two"});
        combo = new QComboBox(&box);
        combo->setEditable(true);
        combo->addItems({"Alpha", "Beta"});
        items = new QListWidget(&box);
        stat = new TStaticText("Never", &box);
        label = new QLabel("label", &box);
        untagged = new QLineEdit("keep", &box);
        // Each control's object name becomes its key in the section.
        const std::pair<QWidget*, const char*> named[] = {{edit, "Edit"}, {check, "Check"}, {list, "List"}, {combo, "Combo"},
                                                          {items, "Items"}, {stat, "Stat"}, {label, "Label"}, {untagged, "Untagged"}};
        for (auto [w, name] : named) {
            w->setObjectName(name);
            // Every control but untagged gets tag 1, the label included, so the test below shows
            // that a tag alone does not make a label take part.
            if (w != untagged)
                SetTag(w, 1);
        }
    }
};

// Only the first character decides: "yes", "x" and "true" count as checked, while " Y" fails
// because its first character is a space and the empty string has no first character to match.
TEST(AppSettings, CheckedValuesFollowTheFirstCharacter)
{
    for (const char* yes : {"Y", "yes", "X", "x", "true", "T", "1"})
        EXPECT_TRUE(IsCheckedValue(yes)) << yes;
    for (const char* no : {"N", "no", "0", "", "false", " Y", "F"})
        EXPECT_FALSE(IsCheckedValue(no)) << no;
}

// Writes every tagged control of one tree, then reads them into a second, fresh tree and checks
// each kind keeps its value.
TEST(AppSettings, TaggedControlsRoundTripAndReadDefaults)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("t.ini"));
    Controls c;
    c.check->setChecked(true);
    c.list->setCurrentIndex(1);
    c.combo->setEditText("Gamma");
    c.items->addItems({"a", "b", "c"});
    // Values land in section "S" under the object names; a checkbox is stored as "Y", a drop-down
    // as its item text rather than its index, and a list widget as its items joined by commas.
    WriteTaggedControls(ini, "S", &c.box);
    EXPECT_EQ(ini.ReadString("S", "Edit", "?"), "start");
    EXPECT_EQ(ini.ReadString("S", "Check", "?"), "Y");
    EXPECT_EQ(ini.ReadString("S", "List", "?"), "Two");
    EXPECT_EQ(ini.ReadString("S", "Combo", "?"), "Gamma");
    EXPECT_EQ(ini.ReadString("S", "Items", "?"), "a,b,c");
    EXPECT_EQ(ini.ReadString("S", "Stat", "?"), "Never");
    // Labels and untagged controls take no part.
    EXPECT_FALSE(ini.ValueExists("S", "Label"));
    EXPECT_FALSE(ini.ValueExists("S", "Untagged"));

    Controls d;   // fresh controls read what was written
    // The second tree starts with no list items and its own selections, so anything that matches
    // was read from the file.
    ReadTaggedControls(ini, "S", &d.box);
    EXPECT_TRUE(d.check->isChecked());
    EXPECT_EQ(d.list->currentText(), "Two");
    EXPECT_EQ(d.combo->currentText(), "Gamma");
    // "a,b,c" is split back into three items.
    EXPECT_EQ(d.items->count(), 3);

    // A missing key keeps the control's value; a value not in a drop-down
    // list selects nothing; an editable combo takes any text.
    ini.DeleteKey("S", "Edit");
    ini.WriteString("S", "List", "Three");
    ini.WriteString("S", "Combo", "Beta");
    // "no" starts with N, so the box is unchecked by the read.
    ini.WriteString("S", "Check", "no");
    d.edit->setText("mine");
    ReadTaggedControls(ini, "S", &d.box);
    EXPECT_EQ(d.edit->text(), "mine");
    // "Three" is not one of "One" or "Two", so the drop-down is left with index -1 rather than
    // keeping "Two".
    EXPECT_EQ(d.list->currentIndex(), -1);
    // "Beta" is the second item of the editable combo, so its index becomes 1.
    EXPECT_EQ(d.combo->currentIndex(), 1);
    EXPECT_FALSE(d.check->isChecked());
}

TEST(AppSettings, WindowPositionRoundTripMaximizedAndCentred)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("t.ini"));
    QMainWindow window;
    EXPECT_EQ(FormClassName(&window), "QMainWindow");
    window.resize(300, 200);
    window.move(40, 50);
    SaveWindowPosition(ini, &window);
    EXPECT_EQ(ini.ReadString("QMainWindow", "WindowState", ""), "0");
    EXPECT_EQ(ini.ReadString("QMainWindow", "Width", ""), "300");
    EXPECT_EQ(ini.ReadString("QMainWindow", "Left", ""), "40");

    QMainWindow other;
    other.resize(10, 10);
    RestoreWindowPosition(ini, &other);
    EXPECT_EQ(other.width(), 300);
    EXPECT_EQ(other.height(), 200);
    EXPECT_EQ(other.x(), 40);

    // Maximized: the stored size is not applied.
    ini.WriteString("QMainWindow", "WindowState", "2");
    QMainWindow maxed;
    maxed.resize(120, 90);
    RestoreWindowPosition(ini, &maxed);
    EXPECT_TRUE(maxed.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(maxed.width(), 120);

    // No position stored: centred on the first monitor's share of the screen.
    ini.EraseSection("QMainWindow");
    QMainWindow fresh;
    fresh.resize(200, 100);
    RestoreWindowPosition(ini, &fresh);
    const QSize screen = QGuiApplication::primaryScreen()->virtualSize();
    const int monitors = int(QGuiApplication::screens().size());
    // With one monitor this is (screen width - 200) / 2; the width is split evenly among the
    // screens first.
    EXPECT_EQ(fresh.x(), (screen.width() / monitors - 200) / 2);
    EXPECT_EQ(fresh.y(), (screen.height() - 100) / 2);

    // A value that is not a number keeps what the window has.
    ini.WriteString("QMainWindow", "Left", "12");
    ini.WriteString("QMainWindow", "Width", "wide");
    RestoreWindowPosition(ini, &fresh);
    EXPECT_EQ(fresh.x(), 12);
    // "wide" is not a number, so the width stays 200 while the valid Left of 12 is still applied.
    EXPECT_EQ(fresh.width(), 200);
}

TEST(AppSettings, RestoredPositionsStayOnTheScreen)
{
    // Positions from a monitor that is gone, or typed by hand: the window
    // comes back inside the available area, as large as that area allows.
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("t.ini"));
    // Expected rectangles are built from the primary screen's available area, so the cases hold on
    // any display size.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct { int left, top, width, height; QRect expected; } cases[] = {
        {5000, 4000, 300, 200, QRect(area.right() + 1 - 300, area.bottom() + 1 - 200, 300, 200)},
        {-900, -700, 300, 200, QRect(area.left(), area.top(), 300, 200)},
        {area.left() + 10, area.top() + 20, 300, 200, QRect(area.left() + 10, area.top() + 20, 300, 200)},
        {-50, 30, area.width() + 400, area.height() + 300, area},
    };
    for (const auto& c : cases) {
        ini.WriteString("QMainWindow", "WindowState", "0");
        ini.WriteString("QMainWindow", "Left", QString::number(c.left));
        ini.WriteString("QMainWindow", "Top", QString::number(c.top));
        ini.WriteString("QMainWindow", "Width", QString::number(c.width));
        ini.WriteString("QMainWindow", "Height", QString::number(c.height));
        QMainWindow window;
        RestoreWindowPosition(ini, &window);
        EXPECT_EQ(QRect(window.pos(), window.size()), c.expected) << c.left << "," << c.top;
    }
}

} // namespace
} // namespace pm
