// The dataset layer on its own: Jet DDL, Access column kinds, states and
// events, navigation, parameters, observers, and opening failures.
#include "datatest.h"

#include "base/msgbox.h"
#include "data/jetsql.h"

#include <sqlite3.h>

#include <QFile>

using namespace pm;
using namespace pm::test;

namespace {

// Each column is one field kind that the tests read back. Name is limited to 5 characters and Rate
// to DECIMAL(8,4), the bounds the refused-values test runs into. Lines break with CRLF, as the DDL
// cases of TranslateJetSql also show.
const char* KindsDdl =
    "CREATE TABLE Kinds\r\n(\r\n  ID IDENTITY PRIMARY KEY,\r\n  Amount CURRENCY,\r\n  Day DATETIME,\r\n"
    "  Flag BIT,\r\n  Name VARCHAR(5),\r\n  Note MEMO,\r\n  Rate DECIMAL(8,4),\r\n  Qty INTEGER\r\n)";

// Each test gets a fresh database file, a connection to it holding the Kinds table, and a dataset
// over that table which is not yet open.
class DataLayer : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the dataset goes before its connection and the
    // temporary directory, with the database file in it, goes last.
    QTemporaryDir dir;
    QString path;
    TConnection conn;
    std::unique_ptr<TDataSet> ds;

    void SetUp() override
    {
        path = MakeDatabase(dir.filePath("t.db"));
        conn.Open(path);
        conn.Execute(KindsDdl);
        ds = std::make_unique<TDataSet>(conn, "Kinds");
        // Ordering by ID keeps RecNo, First and Last in insertion order, so after AddRows the row
        // at RecNo i has Qty i, which the navigation test relies on.
        ds->SetSQL("SELECT * FROM Kinds ORDER BY ID");
    }
    // Opens the dataset and posts n rows named "n1" to "nN" with Qty 1 to N; all other columns
    // stay null. AddRows(3) gives n1/1, n2/2, n3/3, and the dataset is left open in Browse on the
    // last row posted.
    void AddRows(int n)
    {
        ds->Open();
        for (int i = 1; i <= n; ++i) {
            ds->Append();
            ds->FieldByName("Name").SetAsString(QString("n%1").arg(i));
            ds->FieldByName("Qty").SetAsInteger(i);
            ds->Post();
        }
    }
};

TEST(DataJetSql, TranslatesDdlAndLeavesQueriesAsWritten)
{
    // One Jet statement and the SQLite statements it becomes. An ALTER adding several columns
    // splits into one ADD COLUMN each, since SQLite adds one column per statement.
    struct Case { const char* jet; QStringList sqlite; };
    // MONEY becomes CURRENCY, VARCHAR(n) becomes TEXT(n) COLLATE NOCASE, INTEGER becomes LONGINT,
    // and IDENTITY becomes an AUTOINCREMENT key. DDL whitespace and CRLF collapse to single
    // spaces. Queries stay exactly as written, except that the date literal #12/30/1899# becomes
    // day 0; a # inside a quoted string is left alone.
    const Case cases[] = {
        {"ALTER TABLE QuarterlyReports\r\n  ADD LoansBeg MONEY,\r\n      LoansEnd MONEY",
         {"ALTER TABLE QuarterlyReports ADD COLUMN LoansBeg CURRENCY",
          "ALTER TABLE QuarterlyReports ADD COLUMN LoansEnd CURRENCY"}},
        {"ALTER TABLE T ADD D DATETIME, S VARCHAR(45), Y YESNO, N INTEGER",
         {"ALTER TABLE T ADD COLUMN D DATETIME", "ALTER TABLE T ADD COLUMN S TEXT(45) COLLATE NOCASE",
          "ALTER TABLE T ADD COLUMN Y YESNO", "ALTER TABLE T ADD COLUMN N LONGINT"}},
        {"CREATE TABLE P\r\n(\r\n  PrizeID IDENTITY PRIMARY KEY,\r\n  QRID INTEGER NOT NULL,\r\n  R DECIMAL(8, 4)\r\n)",
         {"CREATE TABLE P (PrizeID INTEGER PRIMARY KEY AUTOINCREMENT, QRID LONGINT NOT NULL, R DECIMAL(8,4))"}},
        {"UPDATE QRCashDetail\r\n  SET PaperSales = GrossSales", {"UPDATE QRCashDetail\r\n  SET PaperSales = GrossSales"}},
        {"SELECT * FROM T WHERE D = #12/30/1899# AND S = '#x#'", {"SELECT * FROM T WHERE D = 0 AND S = '#x#'"}},
    };
    for (const Case& c : cases) EXPECT_EQ(TranslateJetSql(c.jet), c.sqlite) << c.jet;

    // An unknown type, an IDENTITY added by ALTER, and ALTER COLUMN are each refused with
    // EDatabaseError rather than passed through.
    for (const char* bad : {"CREATE TABLE X (A WIBBLE)", "ALTER TABLE X ADD A IDENTITY", "ALTER TABLE X ALTER COLUMN A MONEY"})
        EXPECT_THROW(TranslateJetSql(bad), EDatabaseError) << bad;
}

TEST(DataJetSql, ColumnKindsFromDeclaredTypes)
{
    // The declared type plus the primary-key flag decide the kind: INTEGER on the key is AutoInc.
    // Only TEXT(n) carries a size, and an empty declaration gives Variant.
    struct Case { const char* decl; bool pk; TFieldKind kind; int size; };
    const Case cases[] = {
        {"INTEGER", true, TFieldKind::AutoInc, 0},   {"LONGINT", false, TFieldKind::Integer, 0},
        {"CURRENCY", false, TFieldKind::Currency, 0}, {"DECIMAL(8,4)", false, TFieldKind::Decimal, 0},
        {"DATETIME", false, TFieldKind::DateTime, 0}, {"YESNO", false, TFieldKind::Boolean, 0},
        {"TEXT(35)", false, TFieldKind::Text, 35},    {"LONGTEXT", false, TFieldKind::Memo, 0},
        {"", false, TFieldKind::Variant, 0},
    };
    for (const Case& c : cases) {
        const TColumnType t = ColumnTypeFromDecl(c.decl, c.pk);
        EXPECT_EQ(t.kind, c.kind) << c.decl;
        EXPECT_EQ(t.size, c.size) << c.decl;
    }
}

TEST_F(DataLayer, EveryKindIsStoredExactly)
{
    ds->Open();
    ds->Append();
    // Currency counts ten-thousandths, so this text is INT64_MAX units: 9223372036854775807 /
    // 10000 = 922337203685477.5807.
    ds->FieldByName("Amount").SetAsString("922337203685477.5807");
    // 8 in the morning: a third of a day, which no decimal text short of
    // 17 digits holds exactly.
    ds->FieldByName("Day").SetAsDateTime(40451 + 1.0 / 3);
    ds->FieldByName("Flag").SetAsBoolean(true);
    ds->FieldByName("Name").SetAsString("abcde");
    ds->FieldByName("Note").SetAsString(QString(5000, QChar('m')));
    ds->FieldByName("Rate").SetAsString("0.0525");
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int. This is the
    // smallest 32-bit value, read back at the end.
    ds->FieldByName("Qty").SetAsInteger(-2147483647 - 1);
    ds->Post();
    const int64_t id = ds->FieldByName("ID").AsInteger();
    EXPECT_GT(id, 0);
    // Closing and reopening makes every value below come from the file rather than from the record
    // buffer.
    ds->Close();
    ds->Open();
    ASSERT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->FieldByName("ID").Kind(), TFieldKind::AutoInc);
    EXPECT_EQ(ds->FieldByName("ID").AsInteger(), id);
    EXPECT_EQ(ds->FieldByName("Amount").AsCurrency().Units(), INT64_MAX);
    // Exact equality on a double: the stored date must come back bit for bit, not merely close.
    EXPECT_EQ(ds->FieldByName("Day").AsDateTime(), 40451 + 1.0 / 3);
    EXPECT_TRUE(ds->FieldByName("Flag").AsBoolean());
    EXPECT_EQ(ds->FieldByName("Name").Size(), 5);
    EXPECT_EQ(ds->FieldByName("Note").AsString().size(), 5000);
    // A DECIMAL column reads as Currency: "0.0525" is 525 ten-thousandths.
    EXPECT_EQ(ds->FieldByName("Rate").AsCurrency().Units(), 525);
    EXPECT_EQ(ds->FieldByName("Qty").AsInteger(), -2147483648LL);
    // Currency is summed exactly: 0.1 + 0.2 is 0.3.
    EXPECT_EQ((Currency::FromUnits(1000) + Currency::FromUnits(2000)).Units(), 3000);

    // AutoNumber is filled by the database and cannot be set.
    ds->Edit();
    // Setting an AutoInc field throws even in Edit state.
    EXPECT_THROW(ds->FieldByName("ID").SetAsInteger(5), EDatabaseError);
    ds->Cancel();
}

TEST_F(DataLayer, RefusedValuesKeepTheStoredOne)
{
    // The error is a substring expected in the message. The field must keep whatever it held
    // before the refused text.
    struct Case { const char* field; const char* text; const char* error; };
    const Case cases[] = {
        {"Name", "abcdef", "at most 5 characters"},
        {"Amount", "$1,234.50", "not a valid floating point value"},
        {"Amount", "1e300", "out of range"},
        {"Qty", "12x", "not a valid integer value"},
        {"Qty", "3000000000", "out of range"},
        {"Day", "13/45/2020", "not a valid date"},
        {"Rate", "12345.5", "does not fit Decimal(8,4)"},
        {"Flag", "maybe", "not a valid boolean value"},
    };
    // Known values are posted first, so that "before" is a real stored value and not just null.
    AddRows(1);
    ds->Edit();
    // "5" is stored as 50000 units, the value checked after Requery.
    ds->FieldByName("Amount").SetAsString("5");
    ds->FieldByName("Day").SetAsDateTime(100);
    ds->FieldByName("Rate").SetAsString("1.5");
    ds->FieldByName("Flag").SetAsBoolean(false);
    ds->Post();
    for (const Case& c : cases) {
        ds->Edit();
        TField& f = ds->FieldByName(c.field);
        const TValue before = f.Value();
        try {
            // SetText is the path taken by typed entry; each case must throw and change nothing.
            f.SetText(c.text);
            ADD_FAILURE() << c.field << " took " << c.text;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(c.error)) << e.Message().toStdString();
        }
        EXPECT_TRUE(f.Value() == before) << c.field;
        // Posting the unchanged row shows that a refused entry leaves the record postable.
        ds->Post();
    }
    // After reading from the file, Name is still "n1": "abcdef" never reached it.
    ds->Requery();
    EXPECT_EQ(ds->FieldByName("Name").AsString(), "n1");
    EXPECT_EQ(ds->FieldByName("Amount").AsCurrency().Units(), 50000);
    // An empty entry empties a number column.
    ds->Edit();
    ds->FieldByName("Amount").SetText("");
    EXPECT_TRUE(ds->FieldByName("Amount").IsNull());
    ds->Cancel();
}

TEST_F(DataLayer, EventsRunInOrderAndPostsReachTheFileAtOnce)
{
    QStringList log;
    // Builds a handler that logs the given name. The name is captured by value; it points to a
    // string literal.
    auto on = [&](const char* name) { return [&log, name](TDataSet&) { log << name; }; };
    ds->BeforeInsert = on("BeforeInsert");
    // OnNewRecord fills defaults: Qty 7 is already in place while the insert is still open.
    ds->OnNewRecord = [&](TDataSet& d) { log << "OnNewRecord"; d.FieldByName("Qty").SetAsInteger(7); };
    ds->AfterInsert = on("AfterInsert");
    ds->BeforeScroll = on("BeforeScroll");
    ds->AfterScroll = on("AfterScroll");
    ds->BeforePost = on("BeforePost");
    ds->AfterPost = on("AfterPost");
    ds->BeforeEdit = on("BeforeEdit");
    ds->AfterEdit = on("AfterEdit");
    ds->BeforeCancel = on("BeforeCancel");
    ds->AfterCancel = on("AfterCancel");
    ds->BeforeDelete = on("BeforeDelete");
    ds->AfterDelete = on("AfterDelete");
    ds->AfterOpen = on("AfterOpen");
    // AfterOpen is logged without any scroll events. Append logs Before/AfterInsert around
    // OnNewRecord, inside Before/AfterScroll. Post logs no scroll at all.
    ds->Open();
    ds->Append();
    EXPECT_EQ(ds->State(), TDataSetState::Insert);
    EXPECT_EQ(ds->FieldByName("Qty").AsInteger(), 7);
    ds->Post();

    // Another connection sees the row while this one stays open.
    TConnection other;
    other.Open(path);
    TDataSet peek(other, "Peek");
    peek.SetSQL("SELECT * FROM Kinds");
    peek.Open();
    // The other connection already sees the row, so Post wrote straight to the file with nothing
    // held back.
    EXPECT_EQ(peek.RecordCount(), 1);

    ds->Edit();
    ds->Cancel();
    // Cancelling an insert returns to the row before it, adding AfterScroll after AfterCancel.
    // Delete scrolls inside Before/AfterDelete, then once more.
    ds->Append();
    ds->Cancel();
    ds->Delete();
    EXPECT_EQ(log, QStringList({"AfterOpen", "BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                "AfterScroll", "BeforePost", "AfterPost", "BeforeEdit", "AfterEdit",
                                "BeforeCancel", "AfterCancel", "BeforeInsert", "BeforeScroll", "OnNewRecord",
                                "AfterInsert", "AfterScroll", "BeforeCancel", "AfterCancel", "AfterScroll",
                                "BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
    EXPECT_TRUE(ds->IsEmpty());
    peek.Requery();
    EXPECT_TRUE(peek.IsEmpty());
    // With no rows left, Delete throws instead of doing nothing.
    EXPECT_THROW(ds->Delete(), EDatabaseError);   // nothing left to delete

    // A field cannot be set while browsing.
    EXPECT_THROW(ds->FieldByName("Qty").SetAsInteger(1), EDatabaseError);
}

TEST_F(DataLayer, MovingOffAnEditedRowPostsItAndAnUntouchedInsertIsDropped)
{
    AddRows(2);
    ds->First();
    ds->Edit();
    ds->FieldByName("Qty").SetAsInteger(10);
    // Moving off a row in Edit posts it first.
    ds->Next();   // posts
    ds->Append();
    // An insert with no field set is cancelled on leaving it, so the count stays at 2.
    ds->First();  // unmodified insert: cancelled
    ds->Requery();
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(ds->FieldByName("Qty").AsInteger(), 10);

    // The report editor's batch calls: a posted row stays after CancelBatch.
    ds->Edit();
    ds->FieldByName("Qty").SetAsInteger(11);
    ds->UpdateBatch();
    ds->Edit();
    ds->FieldByName("Qty").SetAsInteger(12);
    // UpdateBatch has posted 11; CancelBatch drops only the unposted 12.
    ds->CancelBatch();
    ds->Requery();
    EXPECT_EQ(ds->FieldByName("Qty").AsInteger(), 11);
}

TEST_F(DataLayer, NavigationLocateAndBookmarks)
{
    AddRows(5);
    ds->First();
    EXPECT_TRUE(ds->Bof());
    int seen = 0;
    while (!ds->Eof()) {
        ++seen;
        // RecNo counts from 1.
        EXPECT_EQ(ds->RecNo(), seen);
        ds->Next();
    }
    EXPECT_EQ(seen, 5);
    // Next past the last row sets Eof but leaves the cursor on row 5.
    EXPECT_EQ(ds->RecNo(), 5);   // stays on the last row
    ds->Prior();
    EXPECT_EQ(ds->FieldByName("Qty").AsInteger(), 4);
    // From row 4, only 3 rows lie behind; MoveBy returns the signed number of rows actually moved,
    // here -3, and lands on Bof.
    EXPECT_EQ(ds->MoveBy(-10), -3);
    EXPECT_TRUE(ds->Bof());

    EXPECT_TRUE(ds->Locate("Name", "N3", loCaseInsensitive));
    EXPECT_EQ(ds->FieldByName("Qty").AsInteger(), 3);
    // Without options the match is case-sensitive, so "N3" is not found.
    EXPECT_FALSE(ds->Locate("Name", "N3"));
    // A partial key matches a prefix. The search starts from the first row, so "n" finds n1 (Qty
    // 1), not the current n3.
    EXPECT_TRUE(ds->Locate("Name", "n", loPartialKey));
    EXPECT_EQ(ds->FieldByName("Qty").AsInteger(), 1);
    // A text key is matched against an integer column.
    EXPECT_TRUE(ds->Locate("Qty", "4"));

    const TBookmark mark = ds->GetBookmark();
    ds->First();
    // Deleting a row before the marked one shifts positions, yet the bookmark still finds Qty 4,
    // so it does not record a row number.
    ds->Delete();                        // another row goes
    ds->GotoBookmark(mark);
    EXPECT_EQ(ds->FieldByName("Qty").AsInteger(), 4);
    ds->Delete();
    // Once its row is deleted, the bookmark is invalid and going to it throws.
    EXPECT_FALSE(ds->BookmarkValid(mark));
    EXPECT_THROW(ds->GotoBookmark(mark), EDatabaseError);
}

TEST_F(DataLayer, ParametersAndRequeryFollowTheFile)
{
    AddRows(3);
    TDataSet q(conn, "Q");
    // A named parameter, set before opening; the CRLF inside the SQL is kept.
    q.SetSQL("SELECT * FROM Kinds\r\n  WHERE Qty >= :Low");
    q.ParamByName("Low").SetAsInteger(2);
    q.SetPrepared(true);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2);
    // Set as text, the parameter still selects Qty >= 3: one row, Qty 3.
    q.ParamByName("Low").SetAsString("3");
    q.Requery();
    EXPECT_EQ(q.RecordCount(), 1);
    ds->Append();
    ds->FieldByName("Qty").SetAsInteger(9);
    ds->Post();
    // Requery rereads the file: the new Qty 9 row makes two rows.
    q.Requery();
    EXPECT_EQ(q.RecordCount(), 2);
    EXPECT_THROW(q.ParamByName("Nope"), EDatabaseError);
    // A query that is not over one table reads but does not edit.
    TDataSet sum(conn, "Sum");
    sum.SetSQL("SELECT count(*) AS N FROM Kinds");
    sum.Open();
    EXPECT_EQ(sum.FieldByName("N").AsInteger(), 4);
    // The count query has no single table to write to, so Edit throws.
    EXPECT_THROW(sum.Edit(), EDatabaseError);
}

// A prepared dataset reads its rows again without binding its fields each
// time; what changes the fields or the columns binds them again.
TEST_F(DataLayer, APreparedDatasetFollowsNewFieldsAndColumns)
{
    AddRows(2);
    TDataSet q(conn, "Q");
    q.SetSQL("SELECT * FROM Kinds ORDER BY ID");
    q.SetPrepared(true);
    q.Open();
    // Closed so that a calculated field can be added, which changes the fields and makes the
    // prepared dataset bind them again.
    q.Close();
    // A calculated field defined while closed.
    TField& doubled = q.AddCalcField("Doubled", TFieldKind::Integer);
    q.OnCalcFields = [](TDataSet& d) { d.FieldByName("Doubled").SetAsInteger(2 * d.FieldByName("Qty").AsInteger()); };
    q.Open();
    q.Last();
    // The last row has Qty 2, so Doubled is 4.
    EXPECT_EQ(doubled.AsInteger(), 4);
    // A column added to the table.
    conn.Execute("ALTER TABLE Kinds ADD COLUMN Extra INTEGER");
    q.Requery();
    q.Last();
    ASSERT_NE(q.FindField("Extra"), nullptr);
    q.Edit();
    q.FieldByName("Extra").SetAsInteger(7);
    q.Post();
    q.Requery();
    q.Last();
    EXPECT_EQ(q.FieldByName("Extra").AsInteger(), 7);
    // The calculated field still works after binding to the new columns.
    EXPECT_EQ(doubled.AsInteger(), 4);
    ds->Requery();
    // The edit through q changed a row but added none.
    EXPECT_EQ(ds->RecordCount(), 2);
}

TEST_F(DataLayer, ObserversHearChangesUnlessTheDisplayIsSuspended)
{
    // Added before AddRows opens the dataset; OnCalcFields runs for each row read and on each
    // field change.
    TField& doubled = ds->AddCalcField("Doubled", TFieldKind::Integer);
    ds->OnCalcFields = [](TDataSet& d) { d.FieldByName("Doubled").SetAsInteger(2 * d.FieldByName("Qty").AsInteger()); };
    AddRows(3);
    std::map<TDataEvent, int> heard;
    TField* changed = nullptr;
    // AddObserver returns an id used only to remove the observer later.
    const int id = ds->AddObserver([&](TDataSet&, TDataEvent e, TField* f) {
        ++heard[e];
        if (e == TDataEvent::FieldChange) changed = f;
    });
    ds->First();
    EXPECT_EQ(doubled.AsInteger(), 2);
    ds->Edit();
    ds->FieldByName("Qty").SetAsInteger(21);
    // Setting Qty recalculates at once: 21 gives 42 before any post.
    EXPECT_EQ(doubled.AsInteger(), 42);   // calculated fields follow the edit
    EXPECT_EQ(changed, &ds->FieldByName("Qty"));
    ds->Post();
    // First gives one scroll, and Edit plus Post give two state changes.
    EXPECT_EQ(heard[TDataEvent::DataSetScroll], 1);
    EXPECT_EQ(heard[TDataEvent::RecordChange], 1);
    EXPECT_EQ(heard[TDataEvent::StateChange], 2);

    heard.clear();
    ds->DisableControls();
    // Disabling nests; nothing is heard until the count returns to zero.
    ds->DisableControls();
    for (ds->First(); !ds->Eof(); ds->Next()) {}
    ds->EnableControls();
    EXPECT_TRUE(heard.empty());
    ds->EnableControls();
    // The whole loop of scrolls is replaced by a single DataSetChange, and it is the only event
    // heard.
    EXPECT_EQ(heard[TDataEvent::DataSetChange], 1);
    EXPECT_EQ(heard.size(), 1u);
    ds->RemoveObserver(id);
    ds->Next();
    // After RemoveObserver the observer hears nothing; operator[] here reads a zero entry.
    EXPECT_EQ(heard[TDataEvent::DataSetScroll], 0);
}

// Another user (another connection to the same file) changes one column of
// the row; whatever column this user then changes, the post is refused, the
// row shows what is stored and the other user's change stays.
TEST_F(DataLayer, APostOverAnotherUsersChangeIsRefusedAndTheRowReadAgain)
{
    // What the other user stores, and what this user then sets, column by column.
    struct Case { const char* theirColumn; TValue theirs; const char* myColumn; TValue mine; };
    const Case cases[] = {
        {"Qty", TValue(100), "Qty", TValue(200)},   // the same column
        {"Amount", TValue(Currency::FromUnits(12345)), "Qty", TValue(7)},
        {"Day", TValue(42643.75), "Name", TValue("mine")},
        {"Flag", TValue(true), "Amount", TValue(Currency::FromUnits(1))},
        {"Name", TValue("other"), "Note", TValue("a note")},
        {"Note", TValue("their note"), "Flag", TValue(false)},
        {"Rate", TValue(Currency::FromUnits(61250)), "Day", TValue(42000.0)},
    };
    AddRows(1);
    TConnection other;
    other.Open(path);
    TDataSet theirs(other, "Theirs");
    theirs.SetSQL("SELECT * FROM Kinds");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.theirColumn) + " then " + c.myColumn);
        // Each case starts from the stored row, including the change saved by the previous case.
        ds->Requery();
        ds->Edit();
        // This edit is pending before the other connection writes, so the row this dataset read is
        // now stale.
        ds->FieldByName(c.myColumn).SetValue(c.mine);

        theirs.Open();
        theirs.Edit();
        theirs.FieldByName(c.theirColumn).SetValue(c.theirs);
        theirs.Post();
        theirs.Close();

        try {
            ds->Post();
            ADD_FAILURE() << "the other user's change was overwritten";
        } catch (const ERowChanged& e) {
            EXPECT_EQ(e.Message(), "Another user changed this row after you opened it. Your change was not saved; "
                                   "the row now shows what is stored.");
        }
        // After the refusal the dataset is back in Browse, showing the row as read again.
        EXPECT_EQ(ds->State(), TDataSetState::Browse);
        // Convert gives the case's value in the field's own kind, such as Currency units for Rate,
        // so it compares to what was stored.
        EXPECT_EQ(ds->FieldByName(c.theirColumn).Value(), ds->FieldByName(c.theirColumn).Convert(c.theirs));
        theirs.Open();
        EXPECT_EQ(theirs.FieldByName(c.theirColumn).Value(), ds->FieldByName(c.theirColumn).Value());
        // Where the columns differ, the file must not hold this user's value.
        if (std::string(c.theirColumn) != c.myColumn) {
            EXPECT_NE(theirs.FieldByName(c.myColumn).Value(), ds->FieldByName(c.myColumn).Convert(c.mine));
        }
        theirs.Close();
        // Read again, the row takes the change.
        ds->Edit();
        ds->FieldByName(c.myColumn).SetValue(c.mine);
        EXPECT_NO_THROW(ds->Post());
    }
}

// The values compared are the stored ones, exactly: amounts to the 1/10000,
// dates with their time, long texts, empty columns. A row nobody else touched
// is saved again and again.
TEST_F(DataLayer, RowsNobodyElseChangedAreSavedWhateverTheyHold)
{
    ds->Open();
    ds->Append();
    // Values at the edges: a large negative amount, a date with sub-second time, one unit of Rate,
    // 5000 non-ASCII characters, and a trailing space.
    ds->FieldByName("Amount").SetAsCurrency(Currency::FromUnits(-92233720368547));
    ds->FieldByName("Day").SetAsDateTime(42643.123456789012);
    ds->FieldByName("Rate").SetAsCurrency(Currency::FromUnits(1));
    ds->FieldByName("Note").SetAsString(QString(5000, QChar(0x00e9)));
    ds->FieldByName("Name").SetAsString("Ab ");
    ds->Post();
    ds->Requery();
    // Repeated posts with no other writer must never be taken for a conflict: the comparison with
    // the stored values is exact.
    for (int i = 0; i < 3; ++i) {
        ds->Edit();
        ds->FieldByName("Qty").SetAsInteger(i);
        EXPECT_NO_THROW(ds->Post());
        ds->Requery();
    }
    ds->Edit();
    // 0.1 + 0.2 is not exactly 0.3 as a double; the next post must still match exactly what was
    // stored.
    ds->FieldByName("Day").SetAsDateTime(0.1 + 0.2);
    ds->Post();
    ds->Edit();
    ds->FieldByName("Flag").SetAsBoolean(true);
    EXPECT_NO_THROW(ds->Post());
    // Delete compares the stored values too, and succeeds on an untouched row.
    EXPECT_NO_THROW(ds->Delete());
    ds->Requery();
    EXPECT_TRUE(ds->IsEmpty());
}

TEST_F(DataLayer, ADeleteOfARowAnotherUserChangedOrDeletedIsRefused)
{
    AddRows(2);
    TConnection other;
    other.Open(path);
    // The row with Qty 1 is changed and the row with Qty 2 is deleted behind this dataset's back.
    other.Execute("UPDATE Kinds SET Note = 'kept' WHERE Qty = 1");
    other.Execute("DELETE FROM Kinds WHERE Qty = 2");
    // Changed: it stays, and is shown as stored.
    ds->First();
    // The delete is refused and the row is read again: it stays and shows "kept".
    EXPECT_THROW(ds->Delete(), ERowChanged);
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(ds->FieldByName("Note").AsString(), "kept");
    // Gone: the row leaves the list, whether deleted or edited here.
    ds->Last();
    ds->Edit();
    ds->FieldByName("Qty").SetAsInteger(20);
    // The row with Qty 2 is gone from the file, so the post is refused and the row leaves the
    // list; the cursor moves to the Qty 1 row.
    EXPECT_THROW(ds->Post(), ERowChanged);
    EXPECT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(ds->FieldByName("Qty").AsInteger(), 1);
    // This row now matches the stored one, so the delete goes through.
    ds->Delete();   // as now stored
    TDataSet check(other, "Check");
    check.SetSQL("SELECT * FROM Kinds");
    check.Open();
    EXPECT_TRUE(check.IsEmpty());
}

// Two datasets of one program over the same row: what one writes, the other
// holds at once, so that its own later post is no conflict.
TEST_F(DataLayer, AChangeByTheProgramItselfIsNoOtherUsersChange)
{
    AddRows(1);
    // All three datasets share one connection.
    TDataSet editing(conn, "Editing"), browsing(conn, "Browsing"), writer(conn, "Writer");
    for (TDataSet* d : {&editing, &browsing, &writer}) {
        d->SetSQL("SELECT * FROM Kinds");
        d->Open();
    }
    editing.Edit();
    editing.FieldByName("Name").SetAsString("typed");
    writer.Edit();
    writer.FieldByName("Flag").SetAsBoolean(true);
    writer.FieldByName("Name").SetAsString("w");
    // The writer's post updates the other open datasets' copies of the row straight away.
    writer.Post();
    EXPECT_TRUE(browsing.FieldByName("Flag").AsBoolean());
    EXPECT_TRUE(editing.FieldByName("Flag").AsBoolean());
    // In the dataset being edited, only fields it has not changed take the written values; its own
    // Name stays.
    EXPECT_EQ(editing.FieldByName("Name").AsString(), "typed");   // what the user typed stays
    EXPECT_NO_THROW(editing.Post());
    ds->Requery();
    EXPECT_EQ(ds->FieldByName("Name").AsString(), "typed");
    EXPECT_TRUE(ds->FieldByName("Flag").AsBoolean());
    // A dataset that outlives its connection leaves it be.
    auto late = std::make_unique<TConnection>();
    late->Open(path);
    TDataSet orphan(*late, "Orphan");
    // The connection is destroyed while orphan still exists; orphan's destructor runs at the end
    // of scope, after its connection is gone.
    late.reset();
}

TEST(DataOpen, MissingForeignOrLockedFilesFailClearly)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.txt");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A non-database file: 4096 bytes of 'x'.
        f.write(QByteArray(4096, 'x'));
    }
    const QString empty = dir.filePath("empty.db");
    // Opening for writing creates a zero-length file.
    QFile(empty).open(QIODevice::WriteOnly);
    // A valid SQLite file that does not have this program's tables.
    const QString foreign = dir.filePath("foreign.db");
    {
        QString error;
        ASSERT_TRUE(CreateDatabaseFile(foreign, "CREATE TABLE Other (A INTEGER);", error));
    }
    struct Case { QString path; const char* error; };
    const Case cases[] = {
        {dir.filePath("missing.db"), "does not exist"},
        {dir.path(), "is not a database file"},
        {text, "is not a Pellmark database"},
        {empty, "is not a Pellmark database"},
        {foreign, "is not a Pellmark database"},
    };
    for (const Case& c : cases) {
        try {
            // TData takes a function returning the path; each case must throw EDatabaseError with
            // the expected reason.
            TData data([&] { return c.path; });
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(c.error)) << e.Message().toStdString();
        }
    }
    // Trying to open a missing path must not create it.
    EXPECT_EQ(QFile(dir.filePath("missing.db")).exists(), false);   // never created

    // A database made here holds the user's records: for the owner only.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther;
    // The file CreateDatabaseFile made has no group or other permission bits, and its owner can
    // write it.
    EXPECT_EQ(QFile::permissions(foreign) & others, QFileDevice::Permissions());
    EXPECT_TRUE(QFile::permissions(foreign) & QFileDevice::WriteOwner);

    // The program's way in shows the reason in an error box and gets no module.
    QStringList shown;
    // Replaces the message box: error texts are recorded and every box answers OK.
    SetMessageBoxAnswerer([&](const TMessageBoxCall& call) {
        if (call.kind == TMsgKind::Error) shown << call.text;
        return int(mbOK);
    });
    // CreateDataModule shows the error and returns nullptr instead of throwing.
    EXPECT_EQ(CreateDataModule([&] { return dir.filePath("missing.db"); }), nullptr);
    // An empty answerer is set again so that later tests see no recording function.
    SetMessageBoxAnswerer({});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("does not exist"));

    // Locked: another program holds the file exclusively.
    const QString locked = MakeDatabase(dir.filePath("locked.db"));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(locked.toUtf8().constData(), &holder), SQLITE_OK);
    // In SQLite's EXCLUSIVE locking mode a connection keeps its lock after a write commits; the
    // CREATE TABLE is the write that takes the lock.
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                   "CREATE TABLE Hold (A); COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        TData data([&] { return locked; }, 100);
        ADD_FAILURE() << "opened a locked file";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("locked by another program")) << e.Message().toStdString();
    }
    // Closing the holder releases the lock, and the same file then opens.
    sqlite3_close(holder);
    EXPECT_NO_THROW(TData data([&] { return locked; }));
}

} // namespace
