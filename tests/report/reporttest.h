/*
 * Builds the folder each report test runs in: a temporary directory holding a fresh database made
 * from the base schema, and three small form definitions written by WriteTestForm from the
 * TestFields tables, with the program's executable path pointed at that directory. ReportFixture's
 * SetUp makes the database, then calls the virtual WriteForms, then installs a message box
 * answerer that records every box and replies from the answers queue. Start builds the data module
 * and a report over that database, and the Add helpers append rows through the data module's
 * queries. Stored and Count read back through a connection of their own, and TearDown frees the
 * window, the report and the data module in that order.
 */
#pragma once
// The report tests' program folder: an empty database made from the base
// schema in a folder of the test's own with form definitions beside it, the
// data module on it, and the message boxes answered by the test.

#include "base/msgbox.h"
#include "base/utils.h"
#include "components/datetime.h"
#include "components/entry.h"
#include "data/datamodule.h"
#include "forms/dfengine.h"
#include "report/qrform.h"
#include "report/quarterlyreport.h"
#include "support/testdatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace pm::test {

// d starts at 0, and ParseDate's result is not checked before d is returned.
inline TDateTime Date(const char* text)
{
    TDateTime d = 0;
    ParseDate(QString::fromLatin1(text), d);
    return d;
}

// Small definitions of our own for each layout, with the fields the report
// writes by name, a few linked lines and computed lines.
struct TTestField {
    // The field's name in the definition, also what WriteTestForm's drop argument is matched
    // against.
    const char* name;
    // The column the field is linked to; an empty text leaves the field unlinked, while nullptr
    // makes WriteTestForm use its extraLink instead.
    const char* link;
    TdfFieldformat format;
    // A non-empty expression makes a computed line, which WriteTestForm marks inactive; names in
    // angle brackets refer to other fields of the form.
    const char* expression;
    // Zero-based page index: the Old layout uses pages 0 and 1, the others go up to 3, matching
    // the page counts WriteTestForm creates.
    int page;
};

// Keep this order: WriteTestForm indexes its names array with int(kind).
enum class TTestForm { Old, New, NewV2 };

// The shared lines come first. Old adds Withholding and NetLosses on page 0, while New and NewV2
// take Withholding through f5 and NetProceeds from Supplies and OtherExpenses; NewV2 differs from
// New only by ProfitPaid.
inline std::vector<TTestField> TestFields(TTestForm kind)
{
    std::vector<TTestField> f = {
        {"FullName", "FullName", dfText, "", 0},
        {"Period", "Period", dfDate, "", 0},
        {"DLN", "DLN", dfText, "", 0},
        {"efiled", "", dfText, "", 0},
        {"GrossSales", "GrossSales", dfFloat, "", 0},
        {"EntranceFees", "EntranceFees", dfFloat, "", 0},
        {"GrossIncome", "GrossIncome", dfFloat, "<GrossSales>+<EntranceFees>", 0},
        {"Payouts", "Payouts", dfFloat, "", 0},
        {"GrossProceeds", "GrossProceeds", dfFloat, "<GrossIncome>-<Payouts>", 0},
        {"Supplies", "Supplies", dfFloat, "", 0},
        {"BankDeposits", "BankDeposits", dfFloat, "", 0},
        {"Shortages", "Shortages", dfFloat, "", 0},
        {"BankBegin", "BankBegin", dfFloat, "", 1},
        {"Signed", "Signed", dfText, "", 1},
    };
    if (kind == TTestForm::Old) {
        f.push_back({"Withholding", "Withholding", dfFloat, "", 0});
        f.push_back({"NetLosses", "NetLosses", dfFloat, "", 0});
        f.push_back({"NetProceeds", "NetProceeds", dfFloat, "<GrossProceeds>+<Withholding>-<NetLosses>-<Supplies>", 0});
    } else {
        f.push_back({"NetProceeds", "NetProceeds", dfFloat, "<GrossProceeds>-<Supplies>-<OtherExpenses>", 0});
        f.push_back({"OtherExpenses", "OtherExpenses", dfFloat, "<OEAmount1>+<OEAmount2>", 0});
        // The field name differs from its link, InvEnd; f33 below has no link at all.
        f.push_back({"f31", "InvEnd", dfFloat, "", 2});
        f.push_back({"f33", "", dfFloat, "", 2});
        f.push_back({"TotalSales", "TotalSales", dfFloat, "@MAX(<GrossSales>,<f31>)", 2});
        f.push_back({"f5", "Withholding", dfFloat, "", 2});
        f.push_back({"f6", "DateFiled", dfDate, "", 2});
        f.push_back({"OEAmount1", "OEAmount1", dfFloat, "", 3});
        f.push_back({"OEAmount2", "OEAmount2", dfFloat, "", 3});
        if (kind == TTestForm::NewV2)
            f.push_back({"ProfitPaid", "ProfitPaid", dfFloat, "", 3});
    }
    return f;
}

// Writes a definition; `drop` leaves one field out, `extraLink` adds a
// field linked to that column.
inline void WriteTestForm(const QString& path, TTestForm kind, const QString& drop = QString(),
                          const QString& extraLink = QString())
{
    TDFEngine e;
    e.NewForm();
    // Old gets 2 pages and the others 4, one more than the highest page index TestFields uses for
    // each (1 and 3); AddPage runs until PageCount reaches that number.
    const int pages = kind == TTestForm::Old ? 2 : 4;
    while (e.PageCount() < pages)
        e.AddPage();
    const char* names[] = {"Test QR", "Test QF-7", "Test QF-7v2"};
    e.Form()->SetFormName(names[int(kind)]);
    e.Form()->SetInstructions(QString("Instructions of ") + names[int(kind)]);
    // top serves as both vertical position and tab order, so fields stack 24 apart and tab in list
    // order: the first at 40, the second at 64.
    int top = 40;
    std::vector<TTestField> fields = TestFields(kind);
    if (!extraLink.isEmpty())
        fields.push_back({"Extra", nullptr, dfText, "", 0});
    for (const TTestField& spec : fields) {
        // The comparison ignores case, so drop "grosssales" leaves out GrossSales; a drop that
        // matches no name changes nothing.
        if (!drop.isEmpty() && drop.compare(spec.name, Qt::CaseInsensitive) == 0)
            continue;
        auto* f = e.Pages(spec.page)->AddNew<TDFField>();
        f->SetFieldName(spec.name);
        f->SetFormat(spec.format);
        if (spec.format == dfFloat)
            f->SetDisplayFormat("#,##0.00");
        f->SetFieldLink(spec.link ? QString::fromLatin1(spec.link) : extraLink);
        f->SetExpression(spec.expression);
        // Only fields without an expression are active; computed lines are not.
        f->SetActive(QString(spec.expression).isEmpty());
        f->SetTabOrder(top);
        f->SetLeft(100);
        f->SetTop(top);
        f->SetWidth(200);
        f->SetHeight(20);
        top += 24;
    }
    e.Form()->SaveToFile(path);
}

class ReportFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TData> data;
    std::unique_ptr<TQuarterlyReport> report;
    std::unique_ptr<TQRForm> form;   // the report window, holding its own report
    std::vector<TMessageBoxCall> boxes;
    std::vector<int> answers;   // given in turn; then OK / Yes

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Points the program's executable path into the temporary folder, beside the database and
        // the definitions made next.
        SetExePathForTesting(dir.filePath("Pellmark"));
        QString error;
        db_ = dir.filePath("Pellmark.db");
        ASSERT_TRUE(CreateTestDatabase(db_, error)) << error.toStdString();
        // WriteForms is virtual and called from SetUp, not from the constructor, so a derived
        // fixture's override runs here.
        WriteForms();
        // Every box is recorded before it is answered. Answers are taken from the front, so {mbNo,
        // mbOK} answers the first box No and the second OK. Once they run out, a Yes/No or
        // Yes/No/Cancel box gets Yes and any other box gets OK.
        SetMessageBoxAnswerer([this](const TMessageBoxCall& call) {
            boxes.push_back(call);
            if (!answers.empty()) {
                const int a = answers.front();
                answers.erase(answers.begin());
                return a;
            }
            return call.buttons == mbYesNo || call.buttons == mbYesNoCancel ? int(mbYes) : int(mbOK);
        });
    }

    void TearDown() override
    {
        // The window and the report go before the data module they were built on; the answerer is
        // cleared last, so no later box reaches this fixture's lambda.
        form.reset();
        report.reset();
        data.reset();
        SetMessageBoxAnswerer({});
    }

    // The database file, or on the PostgreSQL test server the database's address.
    QString DbPath() const { return db_; }
    QString db_;

    virtual void WriteForms()
    {
        WriteTestForm(dir.filePath("QR.dfb"), TTestForm::Old);
        WriteTestForm(dir.filePath("QF-7.dfb"), TTestForm::New);
        WriteTestForm(dir.filePath("QF-7v2.dfb"), TTestForm::NewV2);
    }

    // The data module and the report over the folder's database.
    TQuarterlyReport& Start()
    {
        // The old report goes before data is replaced, since it was built over the old data
        // module.
        form.reset();
        report.reset();
        // The lambda reads DbPath each time it is called rather than holding a copy of the path.
        data = std::make_unique<TData>([this] { return DbPath(); });
        report = std::make_unique<TQuarterlyReport>(*data);
        // With OrgQuery open, AddOrganization can append and locate organizations right after
        // Start.
        data->OrgQuery.Open();
        return *report;
    }

    // An organization playing on the given days (Sun..Sat as "SMTWTFS" flags,
    // e.g. "0000001" for Saturday only); made current.
    void AddOrganization(const QString& fileNumber, const QString& name, const char* days = "0000011")
    {
        TDataSet& org = data->OrgQuery;
        org.Append();
        org.FieldByName("FileNumber").SetAsString(fileNumber);
        org.FieldByName("FullName").SetAsString(name);
        org.FieldByName("MailingAddr").SetAsString("12 Harbor Road");
        org.FieldByName("MailingCity").SetAsString("Harbor Falls");
        org.FieldByName("MailingState").SetAsString("VL");
        org.FieldByName("MailingZip").SetAsString("40012");
        // The columns follow the SMTWTFS order, Thursday being "Thr"; any character but '1' means
        // no play on that day.
        const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thr", "Fri", "Sat"};
        for (int i = 0; i < 7; ++i)
            org.FieldByName(names[i]).SetAsBoolean(days[i] == '1');
        org.Post();
        // Locate moves the cursor to the new row, so OrganizationChanged acts on it.
        org.Locate("FileNumber", TValue(fileNumber));
        data->OrganizationChanged();
    }

    // A Schedule A session typed as in the grid (entered texts).
    void AddSession(const char* date, std::initializer_list<std::pair<const char*, const char*>> values)
    {
        TDataSet& cash = data->CashQuery;
        cash.Append();
        cash.FieldByName("SessionDate").SetAsDateTime(Date(date));
        // SetText passes each entered text through the field's own parsing, as typing in the grid
        // does; each pair is a column name and its text.
        for (const auto& [field, text] : values)
            cash.FieldByName(field).SetText(text);
        cash.Post();
    }
    void AddInventory(int count, const char* value)
    {
        TDataSet& inv = data->InvQuery;
        inv.Append();
        inv.FieldByName("SheetCount").SetAsInteger(count);
        // Set as text, for example "0.35", so it is parsed as typed.
        inv.FieldByName("SheetValue").SetText(value);
        inv.Post();
    }
    void AddPrize(const char* date, const char* winner, const char* amount, const char* withheld)
    {
        TDataSet& prize = data->PrizeQuery;
        prize.Append();
        prize.FieldByName("SessionDate").SetAsDateTime(Date(date));
        prize.FieldByName("WinnerName").SetAsString(winner);
        prize.FieldByName("Amount").SetText(amount);
        prize.FieldByName("Withholding").SetText(withheld);
        prize.Post();
    }

    // The report of the test: the window's when there is one.
    TQuarterlyReport& R() const { return form ? form->Report : *report; }
    QString FormValue(const char* field) const
    {
        TDFField* f = R().Engine.FindField(field);
        // Gives "<missing>" instead of failing when the form lacks the field, so tests can compare
        // layouts with different lines.
        return f ? f->Data() : QString("<missing>");
    }
    void SetFormValue(const char* field, const QString& text)
    {
        R().Engine.FieldByName(field)->SetValue(text);
        // Marks the report as holding pending changes, as typing into the field would.
        R().SetModified(true);
    }

    // A value read straight from the database file.
    QString Stored(const QString& sql)
    {
        // A new connection on each call, so the result is what the database file holds, not what
        // the report's open datasets show.
        TConnection c;
        c.Open(DbPath());
        TDataSet q(c, "Stored");
        q.SetSQL(sql);
        q.Open();
        return q.IsEmpty() ? QString("<none>") : q.Field(0).AsString();
    }
    int64_t Count(const QString& sql) { return Stored(sql).toLongLong(); }

    std::vector<QString> BoxTexts() const
    {
        std::vector<QString> t;
        for (const auto& b : boxes)
            t.push_back(b.text);
        return t;
    }
};

// The same folder with the three definitions the build made.
class BuiltFormsFixture : public ReportFixture {
protected:
    void WriteForms() override
    {
        for (const char* name : {"QR.dfb", "QF-7.dfb", "QF-7v2.dfb"}) {
            const QString built = QDir(QString::fromUtf8(PM_REPORT_BIN_DIR)).filePath(name);
            // QFile::copy fails when the source is missing or the target already exists; a failure
            // is recorded and the test goes on.
            if (!QFile::copy(built, dir.filePath(name)))
                ADD_FAILURE() << "the build's definition is missing: " << built.toStdString();
        }
    }
};

} // namespace pm::test
