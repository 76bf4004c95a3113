// The built quarterly report forms: they load, hold what the report window
// writes by name, link only existing report columns with the column's kind
// and width, stay inside the printable part of a Letter page, and are the
// forms the tables in the repository describe.

#include "formdefs.h"

#include <QRegularExpression>
#include <QSet>

using namespace pm;
using namespace pm::test;

namespace {

QStringList FieldNames(const TDFEngine& engine)
{
    QStringList names;
    for (int i = 0; i < engine.FieldCount(); ++i)
        names << engine.Fields(i)->FieldName();
    return names;
}

} // namespace

TEST(FormDefinitions, LoadWithTheirPagesAndTexts)
{
    // Each case pairs a built file with its page names in order and a piece of text its form name
    // must contain; the revision in that text tells the two QF-7 files apart.
    struct Case {
        const char* File;
        QStringList Pages;
        const char* FormNumber;
    } const cases[] = {
        {"QR.dfb", {"Page 1", "Page 2"}, "Form QR"},
        {"QF-7.dfb", {"Page 1", "Page 2", "Page 3", "Schedule B"}, "Form QF-7 (Rev. 09/2010)"},
        {"QF-7v2.dfb", {"Page 1", "Page 2", "Page 3", "Schedule B"}, "Form QF-7 (Rev. 09/2016)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        // A missing file stops this case here, before any check below runs against it.
        ASSERT_TRUE(QFile::exists(BuiltFile(c.File)));
        auto engine = LoadBuilt(c.File);
        QStringList pages;
        // Every page must be Letter paper in portrait, and the page names are gathered so that
        // their order is compared as a whole below.
        for (int i = 0; i < engine->PageCount(); ++i) {
            pages << engine->Pages(i)->PageName();
            EXPECT_EQ(engine->Pages(i)->PaperSize(), dfLetter);
            EXPECT_EQ(engine->Pages(i)->Orientation(), dfPortrait);
        }
        EXPECT_EQ(pages, c.Pages);
        EXPECT_TRUE(engine->Form()->FormName().contains(c.FormNumber)) << engine->Form()->FormName().toStdString();
        const QString instructions = engine->Form()->Instructions();
        // Paragraphs are separated by CRLF pairs, so more than two such breaks means at least four
        // paragraphs.
        EXPECT_GT(instructions.count("\r\n\r\n"), 2) << "a few paragraphs";
        for (const char* topic : {"Schedule A", "compute by themselves", "agree with", "officer"})
            EXPECT_TRUE(instructions.contains(topic)) << topic;
        // Only the two QF-7 cases list more than two pages, so only their instructions must
        // mention an explanation.
        if (c.Pages.size() > 2) {
            EXPECT_TRUE(instructions.contains("explanation")) << "a difference needs an explanation";
        }
    }
}

TEST(FormDefinitions, BuiltFilesAreTheFormsOfTheTables)
{
    // Each built file must equal, byte for byte, what BuildQuarterlyForm writes from the layout
    // tables, so a file not rebuilt after a table change fails here.
    for (const TLayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.File);
        QFile f(BuiltFile(c.File));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        TDFEngine engine;
        formdefs::BuildQuarterlyForm(engine, c.Layout);
        EXPECT_EQ(f.readAll(), engine.Form()->SaveToBytes());
        // and a load of the file writes the same bytes back
        auto loaded = LoadBuilt(c.File);
        // Compared with the freshly built bytes, so loading and saving the file neither loses nor
        // adds anything.
        EXPECT_EQ(loaded->Form()->SaveToBytes(), engine.Form()->SaveToBytes());
    }
}

TEST(FormDefinitions, RequiredFieldsAndWhatTheBookkeeperMayType)
{
    const QStringList both = {"GrossSales", "EntranceFees", "Payouts", "BankDeposits", "efiled", "DLN"};
    const QStringList old = {"Withholding", "NetLosses", "Shortages"};
    const QStringList fresh = {"f33", "f31", "f5", "f6"};
    for (const TLayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.File);
        auto engine = LoadBuilt(c.File);
        // The QR layout needs the withholding, loss and shortage fields; both QF-7 layouts need
        // the f-numbered fields instead. The names are looked up in upper case, so this relies on
        // FieldByName ignoring case.
        const QStringList required = both + (c.Layout == formdefs::lyQR ? old : fresh);
        for (const QString& name : required)
            EXPECT_NO_THROW(engine->FieldByName(name.toUpper())) << name.toStdString();
        // the report window's names are each used once (the first would win)
        const QStringList names = FieldNames(*engine);
        // Names are compared lower-cased, so "DLN" and "dln" count as the same name.
        QSet<QString> seen;
        for (const QString& n : names) {
            EXPECT_FALSE(seen.contains(n.toLower())) << "duplicate field " << n.toStdString();
            seen.insert(n.toLower());
        }

        // Fields written by the window, or fixed by the department, are not
        // typed into; neither is any computed line.
        QStringList readOnly = {"OrgID", "Period", "DLN", "efiled", "GrossSales", "EntranceFees", "Payouts",
                                "BankDeposits"};
        // The same layout-dependent names as above, because the window writes those too.
        readOnly += c.Layout == formdefs::lyQR ? old : fresh;
        for (const QString& name : readOnly)
            EXPECT_FALSE(engine->FieldByName(name)->Active()) << name.toStdString();
        int active = 0;
        // A field with an expression is a computed line and must be inactive. Each active field
        // needs a tab position, and a hint unless it is plain text.
        for (int i = 0; i < engine->FieldCount(); ++i) {
            TDFField* f = engine->Fields(i);
            if (!f->Expression().isEmpty()) {
                EXPECT_FALSE(f->Active()) << f->FieldName().toStdString();
            }
            if (f->Active()) {
                ++active;
                EXPECT_GE(f->TabOrder(), 0) << f->FieldName().toStdString();
                EXPECT_FALSE(f->Hint().isEmpty() && f->Format() != dfText) << f->FieldName().toStdString();
            }
        }
        // More than 20 active fields guards against a form in which almost everything was made
        // read-only.
        EXPECT_GT(active, 20);

        // Looked up as "eFiled" although it is required as "efiled", which again relies on the
        // lookup ignoring case.
        TDFField* efiled = engine->FieldByName("eFiled");
        EXPECT_FALSE(efiled->Visible()) << "shown only for a filed report";
        EXPECT_EQ(efiled->Data(), "Filed Electronically");
    }
}

TEST(FormDefinitions, LinksNameReportColumnsOfTheirKindAndWidth)
{
    // The upgraded database supplies the real column list; 100 or fewer columns would mean the
    // upgraded columns are not all there.
    TReportDatabase db;
    auto columns = db.Columns();
    ASSERT_GT(columns.size(), 100u);
    // Money fields show two decimals with thousands separators and negatives in parentheses, e.g.
    // -150 as (150.00), as the worked reports expect.
    const QRegularExpression moneyFormat("^#,##0\\.00;\\(#,##0\\.00\\)$");
    for (const TLayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.File);
        auto engine = LoadBuilt(c.File);
        for (int i = 0; i < engine->FieldCount(); ++i) {
            TDFField* f = engine->Fields(i);
            const std::string name = f->FieldName().toStdString();
            if (f->Format() == dfFloat) {
                EXPECT_TRUE(moneyFormat.match(f->DisplayFormat()).hasMatch()) << name;
            }
            // Unlinked fields get only the money-format check; everything below concerns the
            // linked column.
            if (f->FieldLink().isEmpty())
                continue;
            // Links are matched lower-cased because the keys of Columns are lower case.
            auto it = columns.find(f->FieldLink().toLower());
            ASSERT_NE(it, columns.end()) << name << " links " << f->FieldLink().toStdString();
            const TField& column = *it->second;
            // named after its column, but for the names the window writes
            if (!QStringList{"f31", "f5", "f6"}.contains(f->FieldName())) {
                EXPECT_EQ(f->FieldName(), column.FieldName()) << name;
            }
            // The column's kind fixes the field's format: integers take 1 to 9 digits, text takes
            // exactly the column's size, and dates use mm/dd/yyyy. Any other kind fails.
            switch (column.Kind()) {
            case TFieldKind::Currency:
                EXPECT_EQ(f->Format(), dfFloat) << name;
                break;
            case TFieldKind::Integer:
                EXPECT_EQ(f->Format(), dfInteger) << name;
                EXPECT_GT(f->Maxlength(), 0) << name;
                EXPECT_LE(f->Maxlength(), 9) << name;
                break;
            case TFieldKind::DateTime:
                EXPECT_EQ(f->Format(), dfDate) << name;
                EXPECT_EQ(f->DisplayFormat(), "mm/dd/yyyy") << name;
                break;
            case TFieldKind::Text:
                EXPECT_EQ(f->Format(), dfText) << name;
                EXPECT_EQ(f->Maxlength(), column.Size()) << name;
                break;
            case TFieldKind::Memo:
                EXPECT_EQ(f->Format(), dfMemo) << name;
                break;
            default:
                ADD_FAILURE() << name << " links a column of an unexpected kind";
            }
        }
    }
}

TEST(FormDefinitions, NewestFormLinksEveryMoneyColumn)
{
    TReportDatabase db;
    // Only the newest layout is held to this; QR and QF-7 may leave money columns unlinked.
    auto engine = LoadBuilt("QF-7v2.dfb");
    QSet<QString> linked;
    // Unlinked fields add an empty name to the set, which matches no column key.
    for (int i = 0; i < engine->FieldCount(); ++i)
        linked.insert(engine->Fields(i)->FieldLink().toLower());
    int money = 0;
    for (const auto& [lower, column] : db.Columns()) {
        if (column->Kind() != TFieldKind::Currency)
            continue;
        ++money;
        if (column->FieldName() == "NetLosses")   // kept by the old layout only
            EXPECT_FALSE(linked.contains(lower));
        else
            EXPECT_TRUE(linked.contains(lower)) << column->FieldName().toStdString();
    }
    // More than 70 money columns keeps the loop from passing against a database with few currency
    // columns.
    EXPECT_GT(money, 70);
}

TEST(FormDefinitions, EverythingStaysInsideTheMargins)
{
    // Nothing within 0.4 inch (38.4 pixels) of the paper's edge.
    for (const TLayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.File);
        auto engine = LoadBuilt(c.File);
        for (int p = 0; p < engine->PageCount(); ++p) {
            TDFPage* page = engine->Pages(p);
            // 816 by 1056 is 8.5 by 11 inches at the 96 pixels per inch implied by 0.4 inch being
            // 38.4 pixels; 39 is the first whole pixel clear of 38.4.
            ASSERT_EQ(page->Width(), 816);
            ASSERT_EQ(page->Height(), 1056);
            for (int i = 0; i < page->ChildCount(); ++i) {
                // Every child of a page is treated as a form object. The label built from the page
                // name, the index and the class name pinpoints the one that strays.
                auto* o = static_cast<TDFObject*>(page->Children(i));
                const QString what = page->PageName() + " object " + QString::number(i) + " " + o->ClassName();
                EXPECT_GE(o->Left(), 39) << what.toStdString();
                EXPECT_GE(o->Top(), 39) << what.toStdString();
                EXPECT_LE(o->Left() + o->Width(), 816 - 39) << what.toStdString();
                EXPECT_LE(o->Top() + o->Height(), 1056 - 39) << what.toStdString();
            }
        }
    }
}

TEST(FormDefinitions, FormValuesSurviveApplyAndReload)
{
    // Every field filled to its limit goes into the report row and comes back.
    TReportDatabase db;
    TDataSet& reports = db.Reports();
    for (const TLayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.File);
        auto engine = LoadBuilt(c.File);
        // Only active fields are filled, each with the widest value its format takes; read-only
        // and computed fields are left to the fixed values below and to Recalculate.
        for (int i = 0; i < engine->FieldCount(); ++i) {
            TDFField* f = engine->Fields(i);
            if (!f->Active())
                continue;
            switch (f->Format()) {
            case dfFloat: f->SetValue("999999999.99"); break;   // the largest amount an entry takes
            // An integer field gets as many 9s as its maximum length allows, e.g. 999 for a length
            // of 3.
            case dfInteger: f->SetValue(QString(f->Maxlength(), '9')); break;
            case dfDate: f->SetValue("12/31/2016"); break;
            case dfMemo: f->SetValue(QString(2000, 'M')); break;
            default: f->SetValue(QString(f->Maxlength(), 'W')); break;
            }
        }
        // These window-written fields are inactive and so were skipped above; they are set here
        // explicitly.
        engine->FieldByName("OrgID")->SetValue("0012345");
        engine->FieldByName("Period")->SetValue("12/31/2016");
        engine->FieldByName("DLN")->SetValue("123456789012");
        // f6 exists only in the QF-7 layouts, hence FindField is checked before FieldByName.
        if (engine->FindField("f6"))
            engine->FieldByName("f6")->SetValue("01/15/2017");
        engine->Recalculate();

        // A new row is appended, the engine's values are written into it through a record over the
        // dataset, and the row is posted.
        reports.Append();
        TDataSetRecord record(reports);
        ASSERT_NO_THROW(engine->SaveToDataset(record, true));
        ASSERT_NO_THROW(reports.Post());

        auto reloaded = LoadBuilt(c.File);
        // The fields are cleared first, so every value compared below comes from the stored row or
        // from Recalculate.
        reloaded->ClearFields();
        reloaded->LoadFromDataset(record, true);
        reloaded->Recalculate();
        // Fields are compared by index, which relies on both engines having loaded the same file
        // with the same field order. Only linked or computed fields are compared, since nothing
        // else is stored.
        for (int i = 0; i < engine->FieldCount(); ++i) {
            TDFField* f = engine->Fields(i);
            if (!f->FieldLink().isEmpty() || !f->Expression().isEmpty()) {
                EXPECT_EQ(reloaded->Fields(i)->Data(), f->Data()) << f->FieldName().toStdString();
            }
        }
        // GrossIncome sums the sales and fees, which the window writes and this test never set;
        // that sum is zero, and a zero shows as empty.
        EXPECT_EQ(reloaded->FieldByName("GrossIncome")->Data(), "");
        EXPECT_EQ(reloaded->FieldByName("Period")->Data(), "12/31/2016");
        // The largest amount comes back with the thousands separators of the money display format.
        EXPECT_EQ(reloaded->FieldByName("Supplies")->Data(), "999,999,999.99");
    }
}
