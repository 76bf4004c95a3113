#pragma once
// The report window over the test folder: made and shown as the main window
// would, keys sent where a person's would go, pictures for a person to look
// at.

#include "reporttest.h"

#include "grids/kvdbgrid.h"
#include "grids/kvdrawgrid.h"
#include "forms/dfactivedisplay.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include "base/kvcontrols.h"

namespace pm::test {

inline void SavePicture(QWidget* widget, const QString& name)
{
    const QString folder = QDir(QString::fromUtf8(PM_REPORT_BIN_DIR)).filePath("screenshots");
    QDir().mkpath(folder);
    widget->grab().save(folder + "/report-" + name + ".png");
}

template <class Base>
class TWindowFixture : public Base {
protected:
    TQRForm& StartWindow()
    {
        this->form.reset();
        this->report.reset();
        this->data = std::make_unique<TData>([this] { return this->DbPath(); });
        this->form = std::make_unique<TQRForm>(*this->data);
        this->form->resize(1000, 720);
        this->data->OrgQuery.Open();
        return *this->form;
    }
    TQRForm& W() { return *this->form; }

    // Shows the window as EditReport does, without its own event loop.
    void Show()
    {
        W().show();
        QApplication::setActiveWindow(&W());
        QApplication::processEvents();
    }
    void ShowTab(const QString& caption)
    {
        for (int i = 0; i < W().Tabs->count(); ++i)
            if (W().Tabs->tabText(i) == caption) {
                W().Tabs->setCurrentIndex(i);
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no tab " << caption.toStdString();
    }
    QStringList TabCaptions()
    {
        QStringList c;
        for (int i = 0; i < W().Tabs->count(); ++i)
            c << W().Tabs->tabText(i);
        return c;
    }

    // Keys go where a person's would: to the open editor, else the grid.
    void Key(TDBGrid* grid, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* w = grid->EditorOpen() ? grid->Editor() : grid;
        QTest::keyClick(w, Qt::Key(key), mods);
    }
    void Type(TDBGrid* grid, const QString& text)
    {
        for (QChar c : text) {
            QWidget* w = grid->EditorOpen() ? grid->Editor() : grid;
            QTest::keyClick(w, c.toLatin1());
        }
    }
    static int ColumnOf(TDBGrid* grid, const QString& field)
    {
        for (int c = 0; c < grid->ColumnCount(); ++c)
            if (grid->Column(c).FieldName == field)
                return c;
        return -1;
    }
    // Types a row into a schedule grid: the cells given, in order, each
    // followed by Enter (as Tab), then Down to post it.
    void TypeRow(TDBGrid* grid, int row, const std::vector<std::pair<const char*, QString>>& cells)
    {
        for (const auto& [field, text] : cells) {
            const int col = ColumnOf(grid, field);
            ASSERT_GE(col, 0) << field;
            ASSERT_TRUE(grid->MoveToCell(row, col)) << field;
            Type(grid, text);
            Key(grid, Qt::Key_Return);
        }
    }
    // Leaves the row being typed so that it is posted.
    void PostRow(TDBGrid* grid)
    {
        if (grid->EditorOpen())
            grid->StoreEditor();
        grid->DataSet()->CheckBrowseMode();
        QApplication::processEvents();
    }

    // Types into a form field through the display's editor, as a person does.
    void TypeField(const char* name, const QString& text)
    {
        TDFField* f = W().Engine.FieldByName(name);
        W().Edit->EditField(f);
        auto* line = qobject_cast<QLineEdit*>(W().Edit->ActiveEditor());
        ASSERT_NE(line, nullptr) << name;
        line->selectAll();
        QTest::keyClicks(line, text);
        W().Edit->EditField(nullptr);
        QApplication::processEvents();
    }

    QStringList FooterTexts(TkvDrawGrid* footer)
    {
        QStringList t;
        for (int c = 0; c < footer->ColCount(); ++c)
            t << footer->CellText(c, 0);
        return t;
    }
};

using WindowFixture = TWindowFixture<BuiltFormsFixture>;
using WindowTestFormsFixture = TWindowFixture<ReportFixture>;

} // namespace pm::test
