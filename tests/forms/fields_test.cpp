// The field value model and the engine's field operations.

#include "forms/dfengine.h"

#include <gtest/gtest.h>

#include <QMap>

using namespace pm;

namespace {

// A new one-page form. Add puts a named field on that page or another. It sets a display format
// only when one is passed, so a null string keeps the format's default.
struct TFormFixture {
    TDFEngine engine;
    TDFPage* page = nullptr;

    TFormFixture()
    {
        engine.NewForm();
        page = engine.Pages(0);
    }
    TDFField* Add(const QString& name, TdfFieldformat format, const QString& displayFormat = QString(),
                  TDFPage* on = nullptr)
    {
        auto* f = (on ? on : page)->AddNew<TDFField>();
        f->SetFieldName(name);
        f->SetFormat(format);
        if (!displayFormat.isNull())
            f->SetDisplayFormat(displayFormat);
        return f;
    }
};

// A record of named columns, as the database layer would supply.
class TMapRecord : public TDFDataRecord {
public:
    // Values are held as text. A missing column reads as an empty string and reports false from
    // HasField.
    QMap<QString, QString> Values;
    QMap<QString, QString> Kinds;   // how each column was last written
    bool HasField(const QString& name) const override { return Values.contains(name); }
    QString FieldText(const QString& name) const override { return Values.value(name); }
    void SetFieldText(const QString& name, const QString& value) override
    {
        Values[name] = value;
        Kinds[name] = "text";
    }
    void SetFieldInteger(const QString& name, qint32 value) override
    {
        Values[name] = QString::number(value);
        Kinds[name] = "integer";
    }
    void SetFieldFloat(const QString& name, double value) override
    {
        // 15 significant digits, so -5.25 reads back as "-5.25".
        Values[name] = QString::number(value, 'g', 15);
        Kinds[name] = "float";
    }
};

} // namespace

// SetValue reads the input by the field's format and replaces the old value. Parentheses mean a
// negative, and 2.675 and 1.005 round up to 2.68 and 1.01. Input it can't read, and a zero float,
// leave the field empty.
TEST(FormsFields, SetValueByFormat)
{
    struct Case {
        TdfFieldformat format;
        const char* displayFormat;
        const char* input;
        const char* data;
    } cases[] = {
        {dfFloat, "#,##0.00", "(1,234.50)", "-1,234.50"},
        {dfFloat, "#,##0.00", "$1,234.5", "1,234.50"},
        {dfFloat, "#,##0.00", "-12", "-12.00"},
        {dfFloat, "#,##0.00", "abc", ""},
        {dfFloat, "#,##0.00", "1.2.3", ""},
        {dfFloat, "#,##0.00", "0", ""},
        {dfFloat, "0.00", "2.675", "2.68"},
        {dfFloat, "0.00", "1.005", "1.01"},
        {dfFloat, "", "12.5", "12.5"},
        {dfPercent, "#.00", "0.125", "12.50"},
        {dfPercent, "#.00", "12.5", "1250.00"},
        {dfInteger, nullptr, "(12)", "-12"},
        {dfInteger, nullptr, "1,234", "1234"},
        {dfInteger, nullptr, "x", ""},
        {dfInteger, nullptr, "99999999999", ""},
        {dfDate, nullptr, "1/2/2010", "01/02/2010"},
        {dfDate, nullptr, "not a date", ""},
        {dfCheckbox, nullptr, "1", "True"},
        {dfCheckbox, nullptr, "0", "False"},
        {dfCheckbox, nullptr, "x", "False"},
        {dfCheckbox, nullptr, "TRUE", "True"},
        {dfCheckbox, nullptr, "yes", "False"},
        {dfText, nullptr, " as typed ", " as typed "},
        {dfMemo, nullptr, "a\r\nb", "a\r\nb"},
        {dfText, nullptr, "", ""},
    };
    // Each case gets a fresh form, and "old" is set first, so an empty result shows the old value
    // was replaced.
    for (const Case& c : cases) {
        TFormFixture fx;
        TDFField* f = fx.Add("F", c.format, c.displayFormat ? QString(c.displayFormat) : QString());
        f->SetData("old");
        f->SetValue(c.input);
        // Unlike the editor, SetValue on a percent field takes a fraction: 0.125 stores 12.50, so
        // 12.5 stores 1250.00. An integer over 32 bits, 99999999999, stores empty. A checkbox is
        // checked only by "1" or "true" in any case.
        EXPECT_EQ(f->Data(), c.data) << c.format << " " << c.input;
    }
}

// A zero shows empty unless ShowZero is set; then the format decides: "#,##0.00" gives 0.00 and
// "#.00" gives .00. -1.005 rounds away from zero to -1.01.
TEST(FormsFields, NumbersZerosAndPercent)
{
    TFormFixture fx;
    TDFField* f = fx.Add("F", dfFloat, "#,##0.00");
    f->SetAsFloat(0);
    EXPECT_EQ(f->Data(), "");
    f->SetShowZero(true);
    f->SetAsFloat(0);
    EXPECT_EQ(f->Data(), "0.00");
    f->SetDisplayFormat("#.00");
    f->SetAsFloat(0);
    EXPECT_EQ(f->Data(), ".00");
    f->SetDisplayFormat("0.00");
    f->SetAsFloat(-1.005);
    EXPECT_EQ(f->Data(), "-1.01");

    // The percent default format stores 12.50 for 0.125, and AsFloat divides back to 0.125.
    TDFField* pct = fx.Add("P", dfPercent);
    pct->SetAsFloat(0.125);
    EXPECT_EQ(pct->Data(), "12.50");
    EXPECT_DOUBLE_EQ(pct->AsFloat(), 0.125);

    struct Case {
        const char* data;
        double asFloat;
        qint32 asInteger;
    } cases[] = {
        {"$(1,234.50)", -1234.50, 0}, {"12.5%", 12.5, 0}, {"1,234", 1234, 0}, {"42", 42, 42},
        {"-7", -7, -7}, {"", 0, 0}, {"abc", 0, 0}, {"1.2.3", 0, 0},
    };
    // AsFloat strips a dollar sign, parentheses and separators but not a percent sign: 12.5% reads
    // as 12.5. Unreadable text reads as 0. AsInteger gives 0 for anything but a plain integer.
    for (const Case& c : cases) {
        f->SetData(c.data);
        EXPECT_DOUBLE_EQ(f->AsFloat(), c.asFloat) << c.data;
        EXPECT_EQ(f->AsInteger(), c.asInteger) << c.data;
    }
    // AsInteger reads the text uncleaned, as the platform reads integers:
    // leading blanks only, one sign, digits to the end.
    for (const char* data : {"12 ", "+-5", "\xc2\xa0" "42"}) {
        f->SetData(QString::fromUtf8(data));
        EXPECT_EQ(f->AsInteger(), 0) << data;
    }
    f->SetData("  42");
    EXPECT_EQ(f->AsInteger(), 42);
    // Integer and date fields store empty text for 0.
    TDFField* n = fx.Add("N", dfInteger);
    n->SetAsInteger(0);
    EXPECT_EQ(n->Data(), "");
    n->SetAsInteger(-5);
    EXPECT_EQ(n->Data(), "-5");
    TDFField* d = fx.Add("D", dfDate);
    d->SetAsDate(0);
    EXPECT_EQ(d->Data(), "");
    d->SetAsDate(40451);   // 09/30/2010
    EXPECT_EQ(d->Data(), "09/30/2010");
}

// SetFormat applies the new format's defaults for display format, edit mask and the settings
// checked here; switching to text clears a display format set before.
TEST(FormsFields, FormatDefaults)
{
    TFormFixture fx;
    TDFField* f = fx.Add("F", dfFloat);
    EXPECT_EQ(f->DisplayFormat(), "#.00");
    f->SetFormat(dfDate);
    EXPECT_EQ(f->DisplayFormat(), "mm/dd/yyyy");
    EXPECT_EQ(f->EditMask(), "99/99/9999;; ");
    f->SetFormat(dfCheckbox);
    EXPECT_EQ(f->DisplayFormat(), "");
    EXPECT_EQ(f->EditMask(), "");
    EXPECT_EQ(f->PenStyle(), psSolid);
    EXPECT_EQ(f->PenWidth(), 2);
    EXPECT_TRUE(f->Autosize());
    f->SetDisplayFormat("x");
    f->SetFormat(dfText);
    EXPECT_EQ(f->DisplayFormat(), "");
    // loading takes the stored values as they are
    f->SetFormat(dfFloat);
    f->SetDisplayFormat("0.0");
    TDFEngine other;
    other.NewForm();
    // After a round trip through bytes the field keeps 0.0 rather than the float default #.00.
    other.Form()->LoadFromBytes(fx.engine.Form()->SaveToBytes());
    EXPECT_EQ(other.FindField("F")->DisplayFormat(), "0.0");
}

// Checkboxes sharing a nonzero check index on one page form a group. SetValue("1") on A clears B
// and stores False for it, while C with index 0 and D on another page keep their checks.
TEST(FormsFields, CheckBoxGroupsStayOnTheirPage)
{
    TFormFixture fx;
    TDFField* a = fx.Add("A", dfCheckbox);
    TDFField* b = fx.Add("B", dfCheckbox);
    TDFField* c = fx.Add("C", dfCheckbox);
    TDFPage* other = fx.engine.AddPage();
    TDFField* d = fx.Add("D", dfCheckbox, QString(), other);
    for (TDFField* f : {a, b, d})
        f->SetCheckIndex(1);
    c->SetCheckIndex(0);
    b->SetChecked(true);
    c->SetChecked(true);
    d->SetChecked(true);
    a->SetValue("1");
    EXPECT_TRUE(a->Checked());
    EXPECT_FALSE(b->Checked());
    EXPECT_EQ(b->Data(), "False");
    EXPECT_TRUE(c->Checked());   // no group
    EXPECT_TRUE(d->Checked());   // other page
    // SetData checks a checkbox for "true" in any case.
    a->SetData("tRuE");
    EXPECT_TRUE(a->Checked());
}

// Names match regardless of case across all pages, and the field list counts fields only, not the
// text object.
TEST(FormsFields, FindingFieldsAndNames)
{
    TFormFixture fx;
    TDFField* f5 = fx.Add("f5", dfText);
    TDFPage* second = fx.engine.AddPage();
    TDFField* g = fx.Add("G", dfText, QString(), second);
    second->AddNew<TDFText>();
    EXPECT_EQ(fx.engine.FindField("F5"), f5);
    EXPECT_EQ(fx.engine.FieldCount(), 2);
    EXPECT_EQ(fx.engine.Fields(1), g);
    EXPECT_EQ(fx.engine.Fields(2), nullptr);
    EXPECT_EQ(fx.engine.FindField("nope"), nullptr);
    // FieldByName throws where FindField returns null.
    try {
        fx.engine.FieldByName("GrossSales");
        FAIL();
    } catch (const EDFError& e) {
        EXPECT_EQ(e.Message(), "Field \"GrossSales\" was not found");
    }
    try {
        g->SetFieldName("F5");
        FAIL();
    } catch (const EDFError& e) {
        EXPECT_EQ(e.Message(), "Fieldname already used: F5");
    }
    EXPECT_EQ(g->FieldName(), "G");
    EXPECT_THROW(g->SetFieldName("g"), EDFError);   // its own name counts too
    // With WantExceptions off, the name already in use is taken without an error.
    fx.engine.WantExceptions = false;
    g->SetFieldName("F5");
    EXPECT_EQ(g->FieldName(), "F5");
    EXPECT_EQ(g->ReferenceName(), "<F5>");
    // the field list follows structural changes
    f5->Release();
    EXPECT_EQ(fx.engine.FieldCount(), 1);
    // After f5 is released, the renamed G is the only field named F5.
    EXPECT_EQ(fx.engine.FindField("f5"), g);
}

TEST(FormsFields, EngineBasics)
{
    TDFEngine engine;
    EXPECT_EQ(engine.PageCount(), 0);
    EXPECT_EQ(engine.Version(), "6.0.31");
    EXPECT_EQ(engine.PreviewCaption, "Defined Forms Preview");
    engine.NewForm();
    EXPECT_EQ(engine.PageCount(), 1);
    EXPECT_EQ(engine.Pages(0)->PageName(), "Page 1");
    EXPECT_EQ(engine.AddPage()->PageName(), "Page 2");
    EXPECT_THROW(engine.Pages(5), EDFError);
    EXPECT_TRUE(engine.LogFieldChange("f1", "12.00"));
    EXPECT_EQ(engine.ChangeLog, QStringList({"f1=12.00"}));
    EXPECT_TRUE(engine.FormDataStored());
    EXPECT_TRUE(engine.FormData().isEmpty());   // the first page has no object yet
    engine.Pages(0)->AddNew<TDFField>()->SetFieldName("Carried");
    TDFEngine carrier;
    // The form data carries both pages and the field; an empty byte array gives a fresh one-page
    // form.
    carrier.SetFormData(engine.FormData());
    EXPECT_EQ(carrier.PageCount(), 2);
    EXPECT_TRUE(carrier.FindField("carried"));
    carrier.SetFormData(QByteArray());
    EXPECT_EQ(carrier.PageCount(), 1);
    engine.Form()->SetExternalPDFFile("Background");
    // The background is looked up as the given directory, then "PDF Forms", then the name with
    // .pdf. When the hook is set, the path it returns is used instead, with .pdf still added.
    EXPECT_EQ(engine.LocatePDFBackground("/opt/pm"), "/opt/pm/PDF Forms/Background.pdf");
    engine.OnLocatePDFBackground = [](TDFEngine*, QString& spec) { spec = "/elsewhere/" + spec; };
    EXPECT_EQ(engine.LocatePDFBackground("/opt/pm"), "/elsewhere/Background.pdf");
}

// Fields are tied to columns by FieldLink. Loading reads each linked column by the SetValue rules,
// unlinked fields keep their value, and saving writes each column by the field's format.
TEST(FormsFields, DatasetTransfer)
{
    TFormFixture fx;
    TDFField* count = fx.Add("Count", dfInteger);
    count->SetFieldLink("Players");
    TDFField* gross = fx.Add("Gross", dfFloat, "#,##0.00");
    gross->SetFieldLink("GrossSales");
    TDFField* name = fx.Add("Name", dfText);
    name->SetFieldLink("OrgName");
    TDFField* unlinked = fx.Add("Unlinked", dfText);

    TMapRecord rec;
    rec.Values = {{"Players", "(12)"}, {"GrossSales", "1234.5"}, {"OrgName", "Lodge 7"}};
    fx.engine.ClearFields();
    unlinked->SetData("keep");
    fx.engine.LoadFromDataset(rec, true);
    // "(12)" reads as -12, and 1234.5 takes the field's #,##0.00 format.
    EXPECT_EQ(count->Data(), "-12");
    EXPECT_EQ(gross->Data(), "1,234.50");
    EXPECT_EQ(name->Data(), "Lodge 7");
    EXPECT_EQ(fx.engine.FindField("Unlinked")->Data(), "keep");
    fx.engine.ClearFields();
    EXPECT_EQ(fx.engine.FindField("Unlinked")->Data(), "");

    TMapRecord out;
    out.Values = {{"Players", "x"}, {"GrossSales", "x"}, {"OrgName", "x"}};
    gross->SetData("$(5.25)");
    // "$(5.25)" goes out as the float -5.25, and the empty text field as an empty text.
    fx.engine.SaveToDataset(out, true);
    EXPECT_EQ(out.Values["Players"], "0");   // an empty integer field stores 0
    EXPECT_EQ(out.Kinds["Players"], "integer");
    EXPECT_EQ(out.Values["GrossSales"], "-5.25");
    EXPECT_EQ(out.Kinds["GrossSales"], "float");
    EXPECT_EQ(out.Values["OrgName"], "");
    EXPECT_EQ(out.Kinds["OrgName"], "text");

    TMapRecord partial;
    partial.Values = {{"Players", "3"}};
    fx.engine.LoadFromDataset(partial, false);   // missing columns are ignored
    EXPECT_EQ(count->Data(), "3");
    // With true, a missing column throws and names it.
    try {
        fx.engine.LoadFromDataset(partial, true);
        FAIL();
    } catch (const EDFDatasetError& e) {
        EXPECT_EQ(e.Message(), "Dataset field \"GrossSales\" was not found");
    }
    EXPECT_THROW(fx.engine.SaveToDataset(partial, true), EDFDatasetError);
    EXPECT_EQ(partial.Values["Players"], "3");   // fields before the error were written
}
