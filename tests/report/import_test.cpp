// Spreadsheet import: the workbook readers on files written by real
// spreadsheet programs (tests/report/import, made by make_fixtures.sh), and
// the block-to-schedule import without a window.
#include "reporttest.h"

#include "report/scheduleimport.h"
#include "report/workbook.h"
#include "report/workbookreader.h"

#include <QTemporaryFile>

#include <zip.h>

namespace pm::test {
namespace {

QString Fixture(const char* name)
{
    return QDir(qEnvironmentVariable("PM_SOURCE_DIR")).filePath(QString("tests/report/import/") + name);
}

// Reads a workbook and, on failure, records the reader's message as a failed expectation. The book
// is still returned, so callers check that it has sheets before they use it.
TWorkbook Read(const QString& path)
{
    TWorkbook book;
    QString error;
    EXPECT_TRUE(ReadWorkbook(path, book, error)) << error.toStdString();
    return book;
}

// The date serial of a calendar day, for comparing against the Number of date cells. t starts at
// 0, so a day that cannot be encoded gives 0.
double Day(int y, int m, int d)
{
    TDateTime t = 0;
    TryEncodeDate(y, m, d, t);
    return t;
}

// Writes a zip archive of the given parts.
void WriteZip(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& parts)
{
    int err = 0;
    // ZIP_CREATE | ZIP_TRUNCATE makes a new archive or empties an existing one, so the file ends
    // up holding exactly the listed parts.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // A failed ASSERT here returns from WriteZip only. The calling test goes on and fails later,
    // when it reads the file.
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : parts) {
        // With freep 0 the buffer stays the caller's. It is read when zip_close writes the
        // archive, so the parts must still be alive then; the caller's vector keeps them.
        zip_source_t* src = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        ASSERT_GE(zip_file_add(z, name, src, ZIP_FL_OVERWRITE), 0);
        // Each part is deflated. The entry is looked up by name because the index zip_file_add
        // returns is not kept.
        zip_set_file_compression(z, zip_uint64_t(zip_name_locate(z, name, 0)), ZIP_CM_DEFLATE, 1);
    }
    // zip_close is where the archive is actually written; a nonzero result means the file is
    // unusable.
    ASSERT_EQ(zip_close(z), 0);
}

// The package's root relationship, pointing at xl/workbook.xml. With kWorkbook and kWorkbookRels
// it makes the smallest workbook: one sheet "S" whose part is worksheets/sheet1.xml, relative to
// xl/.
const QByteArray kRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
const QByteArray kWorkbook =
    "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const QByteArray kWorkbookRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/></Relationships>";

// The prologue goes between the XML declaration and the root element, the only place a DOCTYPE may
// stand.
QByteArray SheetXml(const QByteArray& sheetData, const QByteArray& prologue = {})
{
    return "<?xml version=\"1.0\"?>" + prologue
           + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + sheetData
           + "</sheetData></worksheet>";
}

// A one-sheet workbook with no styles or shared strings. Only inline-string and plain numeric
// cells mean anything in it.
void WriteXlsx(const QString& path, const QByteArray& sheet)
{
    WriteZip(path, {{"_rels/.rels", kRels},
                    {"xl/workbook.xml", kWorkbook},
                    {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                    {"xl/worksheets/sheet1.xml", sheet}});
}

// ------------------------------------------------------------------ readers

TEST(Workbook, EveryWriterGivesTheSameSheetsAndValues)
{
    // The same block saved in three formats, by the writers behind the plain names and by those
    // behind the lo- names.
    for (const char* name : {"block.xls", "block.xlsx", "block.ods", "lo-block.xls", "lo-block.xlsx", "lo-block.ods"}) {
        SCOPED_TRACE(name);
        const TWorkbook book = Read(Fixture(name));
        ASSERT_EQ(book.Sheets.size(), 4u);
        QStringList names;
        for (const TSheet& s : book.Sheets)
            names << s.Name;
        EXPECT_EQ(names, QStringList({"Sessions", "Inventory", "Prizes", "Bad"}));
        const TSheet& a = book.Sheets[0];
        // The merged title reads as its top-left cell.
        EXPECT_EQ(a.Cell(0, 0).Text, "Bingo sessions, third quarter 2012");
        // Cells covered by the merged title read empty.
        EXPECT_TRUE(a.Cell(0, 1).IsEmpty());
        // A date-formatted cell is a date; numbers are numbers; an unwritten cell is empty.
        EXPECT_EQ(a.Cell(2, 0).Type, TCellType::Date);
        // The serials compare exactly, so these date cells carry a whole day and no time part.
        EXPECT_EQ(a.Cell(2, 0).Number, Day(2012, 7, 7));
        EXPECT_EQ(a.Cell(2, 0).DisplayText(), "07/07/2012");
        EXPECT_EQ(a.Cell(2, 1).Type, TCellType::Number);
        EXPECT_EQ(a.Cell(2, 3).Number, 1500.5);
        EXPECT_EQ(a.Cell(4, 4).Number, 50.1);
        EXPECT_TRUE(a.Cell(2, 5).IsEmpty());
        EXPECT_TRUE(a.Cell(4, 10).IsEmpty());
        // RowCount and ColumnCount are the extent of the written cells: five rows, and twelve
        // columns up to L.
        EXPECT_EQ(a.RowCount(), 5);
        EXPECT_EQ(a.ColumnCount(), 12);
        const TSheet& c = book.Sheets[1];
        EXPECT_EQ(c.Cell(2, 2).Text, QString::fromUtf8("Zoë 77"));
        const TSheet& d = book.Sheets[2];
        EXPECT_EQ(d.Cell(2, 1).Text, QString::fromUtf8("José Müller"));
        EXPECT_EQ(d.Cell(1, 2).Type, TCellType::Text);
        // The leading zeros survive, so a cell stored as text is never read as a number.
        EXPECT_EQ(d.Cell(2, 2).Text, "0042");
        EXPECT_EQ(d.Cell(1, 5).Number, Day(2012, 7, 9));
        EXPECT_EQ(book.Sheets[3].Cell(1, 4).Text, "12x");
    }
}

TEST(Workbook, CsvQuotingSeparatorsAndEncodings)
{
    // CSV cells are all text. Dates and numbers stay as written, such as "1500.5", and are
    // converted only at import.
    for (const char* name : {"block.csv", "block-1252.csv", "lo-block.csv"}) {
        SCOPED_TRACE(name);
        const TWorkbook book = Read(Fixture(name));
        ASSERT_EQ(book.Sheets.size(), 1u);
        const TSheet& s = book.Sheets[0];
        EXPECT_EQ(s.Cell(0, 0).Text, "Bingo sessions, third quarter 2012");
        EXPECT_EQ(s.Cell(1, 11).Text, "Credit Cards");
        EXPECT_EQ(s.Cell(2, 0).Text, "07/07/2012");
        EXPECT_EQ(s.Cell(2, 3).Text, "1500.5");
        EXPECT_TRUE(s.Cell(2, 5).IsEmpty());
        // Row 5, with the quoted, comma-holding, two-line cell, is checked only in the files that
        // hold it.
        if (QByteArray(name) != "lo-block.csv") {
            EXPECT_EQ(s.Cell(5, 1).Text, "He said \"fine\", then left\nearly");
            EXPECT_EQ(s.Cell(5, 2).Text, QString::fromUtf8("Zoë"));
        }
    }
    // Line ends of every kind, an empty line, a last line without an end.
    TWorkbook book;
    QString error;
    // A semicolon separates the cells here. Row 0 ends in CRLF. Row 1 is a quoted "x;y" plus an
    // empty cell, ended by a lone CR. Row 2 is "z", ended by LF. Row 3 is the empty line. Row 4
    // has no line end, and its quoted "2""" gives 2 followed by one quote.
    ASSERT_TRUE(ReadCsvBytes("a;b\r\n\"x;y\";\rz\n\n1;\"2\"\"\"", book, error)) << error.toStdString();
    const TSheet& s = book.Sheets[0];
    EXPECT_EQ(s.Cell(0, 1).Text, "b");
    EXPECT_EQ(s.Cell(1, 0).Text, "x;y");
    EXPECT_TRUE(s.Cell(1, 1).IsEmpty());
    EXPECT_EQ(s.Cell(2, 0).Text, "z");
    EXPECT_EQ(s.Cell(4, 1).Text, "2\"");
    // An unclosed quote at the end of the bytes fails the read.
    EXPECT_FALSE(ReadCsvBytes("a,\"open", book, error));
}

TEST(Workbook, XlsxCellKindsAndMerges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kinds.xlsx");
    // The s attribute indexes cellXfs: s="1" is custom format 164, a date with quoted text, s="2"
    // is 165, a colour-tagged number, and s="3" is built-in 14.
    const QByteArray styles =
        "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<numFmts><numFmt numFmtId=\"164\" formatCode=\"&quot;Day&quot; d-mmm-yy\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[Red]#,##0.00\"/></numFmts>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"14\"/></cellXfs>"
        "</styleSheet>";
    // Shared string 1 is rich text whose runs "ri" and "ch " join to "rich ". The phonetic rPh run
    // is left out of the text, and the preserved trailing space is kept.
    const QByteArray shared =
        "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<si><t>plain</t></si><si><r><t>ri</t></r><r><t xml:space=\"preserve\">ch </t></r><rPh><t>x</t></rPh></si></sst>";
    // The worksheet's Target is absolute, while sharedStrings and styles are relative to xl/. The
    // reader has to resolve both forms.
    const QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"/xl/worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
        "Target=\"sharedStrings.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/></Relationships>";
    // Row 1 holds one cell of each kind, A1 to K1: shared, shared, inline, boolean, date-styled
    // serial, coloured number, formula with a cached date, string formula, error, ISO date, and a
    // styled cell with no value. Row 2 has no references at all. Row 4 lies under the merge A4:B5.
    const QByteArray sheet = "<?xml version=\"1.0\"?><worksheet "
                             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                             "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                             "<c r=\"C1\" t=\"inlineStr\"><is><t>inline</t></is></c><c r=\"D1\" t=\"b\"><v>1</v></c>"
                             "<c r=\"E1\" s=\"1\"><v>41097.5</v></c><c r=\"F1\" s=\"2\"><v>-3.25</v></c>"
                             "<c r=\"G1\" s=\"3\"><f>TODAY()</f><v>41104</v></c><c r=\"H1\" t=\"str\"><f>A1</f><v>plain</v></c>"
                             "<c r=\"I1\" t=\"e\"><v>#DIV/0!</v></c><c r=\"J1\" t=\"d\"><v>2012-07-21T00:00:00</v></c>"
                             "<c r=\"K1\" s=\"2\"/></row>"
                             "<row><c><v>1</v></c><c><v>2</v></c></row>"
                             "<row r=\"4\"><c r=\"A4\"><v>7</v></c><c r=\"B4\"><v>8</v></c></row>"
                             "</sheetData><mergeCells><mergeCell ref=\"A4:B5\"/></mergeCells></worksheet>";
    WriteZip(path, {{"_rels/.rels", kRels},
                    {"xl/workbook.xml", kWorkbook},
                    {"xl/_rels/workbook.xml.rels", rels},
                    {"xl/styles.xml", styles},
                    {"xl/sharedStrings.xml", shared},
                    {"xl/worksheets/sheet1.xml", sheet}});
    const TWorkbook book = Read(path);
    ASSERT_EQ(book.Sheets.size(), 1u);
    const TSheet& s = book.Sheets[0];
    EXPECT_EQ(s.Cell(0, 0).Text, "plain");
    EXPECT_EQ(s.Cell(0, 1).Text, "rich ");
    EXPECT_EQ(s.Cell(0, 2).Text, "inline");
    EXPECT_EQ(s.Cell(0, 3).Type, TCellType::Boolean);
    EXPECT_EQ(s.Cell(0, 3).DisplayText(), "TRUE");
    EXPECT_EQ(s.Cell(0, 4).Type, TCellType::Date);   // a custom date format, quoted text aside
    // The .5 of the serial is half a day, hence the 12:00:00 in the text.
    EXPECT_EQ(s.Cell(0, 4).DisplayText(), "07/07/2012 12:00:00");
    EXPECT_EQ(s.Cell(0, 5).Type, TCellType::Number);   // [Red] is a colour, not a date part
    EXPECT_EQ(s.Cell(0, 5).Number, -3.25);
    EXPECT_EQ(s.Cell(0, 6).Number, Day(2012, 7, 14));   // a formula's stored result
    EXPECT_EQ(s.Cell(0, 7).Text, "plain");
    EXPECT_EQ(s.Cell(0, 8).Text, "#DIV/0!");
    EXPECT_EQ(s.Cell(0, 9).Number, Day(2012, 7, 21));
    EXPECT_TRUE(s.Cell(0, 10).IsEmpty());
    // The row without r follows row 1, so it is index 1, and its cells without r count from column
    // A.
    EXPECT_EQ(s.Cell(1, 0).Number, 1);   // cells and rows without references follow the previous ones
    EXPECT_EQ(s.Cell(1, 1).Number, 2);
    EXPECT_EQ(s.Cell(3, 0).Number, 7);
    // B4 holds 8 in the part, but under the merge only the top-left A4 keeps a value.
    EXPECT_TRUE(s.Cell(3, 1).IsEmpty());   // covered by the merge A4:B5
}

TEST(Workbook, UnreadableFilesGiveAMessageNamingTheFile)
{
    QTemporaryDir dir;
    // Writes the bytes into the temporary directory and returns the path. A failed open only
    // records an expectation failure.
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    // A real workbook read whole, so half of it below is a zip cut off mid-archive.
    QByteArray xlsx;
    {
        QFile f(Fixture("block.xlsx"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        xlsx = f.readAll();
    }
    // A hex signature padded with zero bytes to 512 bytes in all. It has the header of the format
    // but nothing readable behind it.
    const QByteArray ole = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(504, '\0');
    // The same header followed by "EncryptedPackage" as two-byte characters, each char with a zero
    // byte after it.
    QByteArray encrypted = ole;
    for (char c : QByteArray("EncryptedPackage"))
        encrypted.append(c).append('\0');
    // The manifest's encryption-data must give "password-protected" before content.xml, which is
    // garbage, is looked at.
    WriteZip(dir.filePath("encrypted.ods"),
             {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
              {"META-INF/manifest.xml", "<manifest><file-entry><encryption-data/></file-entry></manifest>"},
              {"content.xml", "garbage"}});
    // A well-formed OpenDocument package whose mimetype is text, not spreadsheet.
    WriteZip(dir.filePath("text.odt"), {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                        {"content.xml", "<office:document-content xmlns:office=\"urn:oasis:names:tc:"
                                                        "opendocument:xmlns:office:1.0\"><office:body><office:text/>"
                                                        "</office:body></office:document-content>"}});
    WriteZip(dir.filePath("other.zip"), {{"readme.txt", "hello"}});
    // Entity expansion is refused outright.
    WriteXlsx(dir.filePath("entities.xlsx"),
              SheetXml("<row><c t=\"inlineStr\"><is><t>&b;</t></is></c></row>",
                       "<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"));
    // A part that expands beyond the cap.
    WriteXlsx(dir.filePath("bomb.xlsx"), SheetXml(QByteArray(kMaxWorkbookPartBytes + 1, ' ')));
    // Cells claiming the far corner of the largest sheet on many rows.
    QByteArray wide;
    for (int r = 1; r <= 200; ++r)
        wide += QByteArray("<row r=\"") + QByteArray::number(r * 5000) + "\"><c r=\"XFD" + QByteArray::number(r * 5000)
                + "\"><v>1</v></c></row>";
    // Every reference is legal: rows every 5,000 up to 1,000,000, each with a cell in the last
    // column XFD. Only the size they claim together is refused.
    WriteXlsx(dir.filePath("wide.xlsx"), SheetXml(wide));
    // XFE is one column past XFD, the last one.
    WriteXlsx(dir.filePath("beyond.xlsx"), SheetXml("<row><c r=\"XFE1\"><v>1</v></c></row>"));
    // A styled cell with no value is not a cell with a value, so the sheet holds no cells.
    WriteXlsx(dir.filePath("nocells.xlsx"), SheetXml("<row r=\"3\"><c r=\"B3\" s=\"1\"/></row>"));
    // Each path, with a phrase its message must contain.
    struct Case {
        QString path;
        const char* reason;
    } cases[] = {
        {dir.filePath("missing.xls"), "the file is not there"},
        {write("empty.xlsx", ""), "the file is empty"},
        {write("notes.doc", "Dear bookkeeper"), "is not a spreadsheet"},
        {write("fake.xls", ole), "damaged or is not an Excel 97-2003 workbook"},
        {write("encrypted.xlsx", encrypted), "password-protected"},
        {dir.filePath("encrypted.ods"), "password-protected"},
        {write("cut.xlsx", xlsx.left(xlsx.size() / 2)), "damaged"},
        {dir.filePath("text.odt"), "not a spreadsheet"},
        {dir.filePath("other.zip"), "not a spreadsheet"},
        {dir.filePath("entities.xlsx"), "document type declarations are not accepted"},
        {dir.filePath("bomb.xlsx"), "too large"},
        {dir.filePath("wide.xlsx"), "too large"},
        {dir.filePath("beyond.xlsx"), "bad cell reference"},
        {dir.filePath("nocells.xlsx"), "holds no cells"},
        {write("binary.csv", QByteArray("a,b\0c", 5)), "not a text file"},
        {write("blank.csv", "\r\n\r\n"), "holds no cells"},
    };
    // Every refusal returns false, names the file with native separators, and leaves the book with
    // no sheets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        TWorkbook book;
        QString error;
        EXPECT_FALSE(ReadWorkbook(c.path, book, error));
        EXPECT_TRUE(error.startsWith("Unable to read the workbook \"" + QDir::toNativeSeparators(c.path) + "\": "))
            << error.toStdString();
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_TRUE(book.Sheets.empty());
    }
}

TEST(Workbook, APartNamedByEverySheetIsReadOnceAndAWorkbookUnpacksToABoundedSize)
{
    QTemporaryDir dir;
    // 1,024 sheets, all naming one part: a value in A1 and 8 MB of blanks.
    auto write = [&](const QString& path, const QByteArray& part) {
        QByteArray workbook = "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/"
                              "spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/"
                              "2006/relationships\"><sheets>";
        QByteArray rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                          "2006/relationships\">";
        // kMaxSheets sheets, all targeting the same part. The last sheet is checked as "S1024"
        // below.
        for (int i = 1; i <= TWorkbook::kMaxSheets; ++i) {
            const QByteArray n = QByteArray::number(i);
            workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            rels += "<Relationship Id=\"rId" + n + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
        }
        WriteZip(path, {{"_rels/.rels", kRels},
                        {"xl/workbook.xml", workbook + "</sheets></workbook>"},
                        {"xl/_rels/workbook.xml.rels", rels + "</Relationships>"},
                        {"xl/worksheets/sheet1.xml", part}});
    };
    const QString shared = dir.filePath("shared.xlsx");
    // 8 << 20 is 8,388,608 blanks. Counted once, the part stays within the bounds; read anew for
    // each of 1,024 sheets, it would be about 8 GB.
    write(shared, SheetXml("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>" + QByteArray(8 << 20, ' ')));
    TWorkbook book;
    QString error;
    ASSERT_TRUE(ReadWorkbook(shared, book, error)) << error.toStdString();
    // The part is shared, yet each sheet comes back as a sheet of its own with A1 = 7.
    ASSERT_EQ(book.Sheets.size(), size_t(TWorkbook::kMaxSheets));
    EXPECT_EQ(book.Sheets.back().Name, "S1024");
    EXPECT_EQ(book.Sheets.back().Cell(0, 0).Number, 7);

    // What one workbook unpacks to is bounded, whether in one part or many.
    const QString blanks = dir.filePath("blanks.xlsx");
    // One part a byte past kMaxWorkbookBytes is refused as too large.
    write(blanks, SheetXml(QByteArray(kMaxWorkbookBytes + 1, ' ')));
    TWorkbook refused;
    EXPECT_FALSE(ReadWorkbook(blanks, refused, error));
    EXPECT_TRUE(error.contains("too large to import")) << error.toStdString();
    EXPECT_TRUE(refused.Sheets.empty());
}

TEST(Workbook, TheXlsChildsReplyReadsBackAndADamagedOneOnlyFails)
{
    TWorkbook book;
    TSheet& sheet = book.AddSheet(QString::fromUtf8("Zoë"));
    sheet.SetCell(0, 0, TCell::MakeText(QString::fromUtf8("José")));
    sheet.SetCell(4, 2, TCell::MakeDate(41097.5));
    // The reply of a successful read with no error text, decoded back into a workbook.
    const QByteArray reply = wb::EncodeXlsReply(true, QString(), book);
    TWorkbook back;
    QString error;
    ASSERT_TRUE(wb::DecodeXlsReply(reply, back, error)) << error.toStdString();
    ASSERT_EQ(back.Sheets.size(), 1u);
    EXPECT_EQ(back.Sheets[0].Name, QString::fromUtf8("Zoë"));
    EXPECT_EQ(back.Sheets[0].Cell(0, 0).Text, QString::fromUtf8("José"));
    EXPECT_EQ(back.Sheets[0].Cell(4, 2).Number, 41097.5);

    // Cut anywhere, or with a text claiming more than there is: unreadable, nothing kept.
    QByteArray claims = reply;
    // The bytes in front of the sheet name are replaced, so the name claims far more bytes than
    // the reply holds.
    claims.replace(QByteArray::fromHex("00000004") + "Zo", QByteArray::fromHex("7ffffff0") + "Zo");
    // The last 3 bytes cut, only the first 9 kept, and the oversized claim: each fails with the
    // same message and keeps no sheet.
    for (const QByteArray& damaged : {reply.left(reply.size() - 3), reply.left(9), claims}) {
        TWorkbook none;
        EXPECT_FALSE(wb::DecodeXlsReply(damaged, none, error));
        EXPECT_EQ(error, "the workbook is damaged (reading it failed)");
        EXPECT_TRUE(none.Sheets.empty());
    }
}

TEST(Workbook, CellNames)
{
    // CellName takes a zero-based row, then column: row 6, column 3 is D7; column 26 is the first
    // two-letter column. The last call is the far corner of the largest sheet.
    EXPECT_EQ(CellName(6, 3), "D7");
    EXPECT_EQ(CellName(0, 25), "Z1");
    EXPECT_EQ(CellName(0, 26), "AA1");
    EXPECT_EQ(CellName(1048575, 16383), "XFD1048576");
}

// ------------------------------------------------------------------ import

class Import : public ReportFixture {
protected:
    // The organization is added only when none exists, because the loop tests open several reports
    // in one database.
    void OpenReport(const char* period)
    {
        TQuarterlyReport& r = Start();
        if (data->OrgQuery.IsEmpty())
            AddOrganization("1001", "Velland Bingo Club", "0000000");
        r.NewReport(Date(period));
        r.Open();
    }

    // The rows of a schedule as text, one line per row, in the given fields.
    QStringList Rows(TDataSet& ds, const QStringList& fields)
    {
        QStringList rows;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QStringList values;
            for (const QString& f : fields)
                values << (ds.FieldByName(f).IsNull() ? QString("null") : ds.FieldByName(f).AsString());
            rows << values.join("|");
        }
        return rows;
    }
    // Counts what the database stores for the open report, as against what the grid shows.
    int64_t StoredRows(const char* table)
    {
        return Count(QString("SELECT count(*) FROM %1 WHERE QRID = %2")
                         .arg(table)
                         .arg(data->QRQuery.FieldByName("QRID").AsInteger()));
    }
};

const QStringList kCashFields = {"SessionDate", "PlayerCount",  "EntranceFees", "PaperSales", "TEDSales",
                                 "PrizePayout", "Withholding",  "CashDeposit",  "CreditDeposit", "Deposit",
                                 "GrossSales",  "NetProfit"};

TEST_F(Import, TheSameBlockFromEveryKindGivesTheSameRows)
{
    // The computed columns, traced in row 1: Deposit 700 = 600 cash + 100 credit. GrossSales
    // 1700.5 = 1500.5 paper + 200 TED. NetProfit 840.5 = 1700.5 + 240 fees − 1100 prizes;
    // withholding is not subtracted.
    const QStringList expectedA = {
        "07/07/2012|120|240|1500.5|200|1100|12.5|600|100|700|1700.5|840.5",
        "07/14/2012|98|196|1250.25|0|980.75|0|400|65.5|465.5|1250.25|465.5",
        "07/21/2012|101|202|1300|50.1|1000|10|null|1.25|1.25|1350.1|552.1",
    };
    for (const char* name : {"block.xls", "block.xlsx", "block.ods", "lo-block.xls", "lo-block.xlsx", "lo-block.ods",
                             "block.csv", "block-1252.csv", "lo-block.csv"}) {
        SCOPED_TRACE(name);
        OpenReport("09/30/2012");
        const TWorkbook book = Read(Fixture(name));
        ASSERT_FALSE(book.Sheets.empty());
        // A TCellRange is left, top, right, bottom, so this block is columns A–L, rows 3–5. The
        // last argument false keeps the rows already there.
        const TImportResult a = ImportSchedule(*data, rpScheduleA, true, book.Sheets[0], {0, 2, 11, 4}, false);
        EXPECT_TRUE(a.Ok()) << a.Error.toStdString();
        EXPECT_EQ(a.RowsPosted, 3);
        EXPECT_EQ(Rows(data->CashQuery, kCashFields), expectedA);
        EXPECT_EQ(StoredRows("QRCashDetail"), 3);
        // The totals were computed once, afterwards.
        EXPECT_EQ(data->TotRows, 3);
        EXPECT_EQ(double(data->TotPaperSales), 4050.75);
        // The CSV files hold one sheet, so Schedules C and D are imported only from the workbook
        // formats.
        if (book.Sheets.size() < 3)
            continue;
        const TImportResult c = ImportSchedule(*data, rpScheduleC, true, book.Sheets[1], {0, 1, 5, 2}, false);
        EXPECT_TRUE(c.Ok()) << c.Error.toStdString();
        // TotalValue is SheetCount × SheetValue: 250 × 1.5 = 375 and 40 × 0.25 = 10. Their sum,
        // 385, is the total below.
        EXPECT_EQ(Rows(data->InvQuery, {"FacesOn", "FacesUp", "Serial", "SheetCount", "SheetValue", "TotalValue"}),
                  QStringList({"3|6|A-1001|250|1.5|375", QString::fromUtf8("9|1|Zoë 77|40|0.25|10")}));
        EXPECT_EQ(double(data->TotInventoryValue), 385);
        const TImportResult d = ImportSchedule(*data, rpScheduleD, true, book.Sheets[2], {0, 1, 5, 2}, false);
        EXPECT_TRUE(d.Ok()) << d.Error.toStdString();
        EXPECT_EQ(Rows(data->PrizeQuery, {"SessionDate", "WinnerName", "WinnerSSN", "Amount", "Withholding",
                                          "DateSubmitted"}),
                  QStringList({"07/07/2012|Jane Roe|1234|1500|150|07/09/2012",
                               QString::fromUtf8("07/14/2012|José Müller|0042|2000.75|200.08|null")}));
        EXPECT_EQ(double(data->TotPrizeWithholding), 350.08);
    }
}

TEST_F(Import, ANarrowBlockSetsOnlyItsColumnsAndEmptyCellsAreNull)
{
    OpenReport("09/30/2012");
    TSheet sheet;
    // 3 rows x 5 columns; the block takes the first four.
    const double day = Day(2012, 7, 7);
    for (int r = 0; r < 3; ++r) {
        sheet.SetCell(r, 0, TCell::MakeDate(day + 7 * r));
        sheet.SetCell(r, 1, TCell::MakeNumber(100 + r));
        // Row 1's EntranceFees is empty text, which must import as null, not zero.
        sheet.SetCell(r, 2, r == 1 ? TCell::MakeText("") : TCell::MakeNumber(20.5));
        sheet.SetCell(r, 3, TCell::MakeText("1500.25"));
        sheet.SetCell(r, 4, TCell::MakeNumber(999));
    }
    // Columns A–D only; column E's 999 lies outside the block and reaches no field.
    const TImportResult result = ImportSchedule(*data, rpScheduleA, true, sheet, {0, 0, 3, 2}, false);
    ASSERT_TRUE(result.Ok()) << result.Error.toStdString();
    EXPECT_EQ(Rows(data->CashQuery, {"SessionDate", "PlayerCount", "EntranceFees", "PaperSales", "TEDSales",
                                     "PrizePayout", "Withholding", "CashDeposit", "CreditDeposit"}),
              QStringList({"07/07/2012|100|20.5|1500.25|null|null|null|null|null",
                           "07/14/2012|101|null|1500.25|null|null|null|null|null",
                           "07/21/2012|102|20.5|1500.25|null|null|null|null|null"}));
    // A number goes into a money column exactly.
    data->CashQuery.First();
    // 205000 units is 20.5 at four decimal places, with no rounding through a double.
    EXPECT_EQ(data->CashQuery.FieldByName("EntranceFees").AsCurrency(), Currency::FromUnits(205000));
}

TEST_F(Import, ClearingIsTheCallersChoice)
{
    OpenReport("09/30/2012");
    AddSession("07/01/2012", {{"PlayerCount", "5"}});
    AddSession("07/02/2012", {{"PlayerCount", "6"}});
    TSheet sheet;
    sheet.SetCell(0, 0, TCell::MakeText("07/28/2012"));
    sheet.SetCell(0, 1, TCell::MakeNumber(7));
    // No: the imported row comes after the existing ones.
    TImportResult r = ImportSchedule(*data, rpScheduleA, true, sheet, {0, 0, 1, 0}, false);
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    EXPECT_EQ(Rows(data->CashQuery, {"PlayerCount"}), QStringList({"5", "6", "7"}));
    // Yes: every row of the schedule goes first.
    r = ImportSchedule(*data, rpScheduleA, true, sheet, {0, 0, 1, 0}, true);
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    EXPECT_EQ(r.RowsDeleted, 3);
    EXPECT_EQ(Rows(data->CashQuery, {"PlayerCount"}), QStringList({"7"}));
    EXPECT_EQ(StoredRows("QRCashDetail"), 1);
    // A block whose bottom lies above its top imports nothing.
    r = ImportSchedule(*data, rpScheduleA, true, sheet, {0, 1, 1, 0}, false);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.RowsPosted, 0);
    EXPECT_EQ(StoredRows("QRCashDetail"), 1);
}

TEST_F(Import, ABadValueStopsTheImportAndKeepsTheRowsBefore)
{
    OpenReport("09/30/2012");
    const TWorkbook book = Read(Fixture("block.xlsx"));
    // The Bad sheet: row 1 (B-1) posts, and row 2 fails at E2.
    const TImportResult r = ImportSchedule(*data, rpScheduleC, true, book.Sheets[3], {0, 0, 5, 2}, false);
    EXPECT_EQ(r.Error, "Cell E2: '12x' is not a valid amount");
    EXPECT_EQ(r.RowsPosted, 1);
    // The half-filled row is gone, the first row is stored and committed.
    EXPECT_EQ(data->InvQuery.State(), TDataSetState::Browse);
    EXPECT_EQ(Rows(data->InvQuery, {"Serial"}), QStringList({"B-1"}));
    EXPECT_EQ(StoredRows("QRInventoryDetail"), 1);
    EXPECT_EQ(data->ADOConnection.TransactionLevel(), 0);
    EXPECT_EQ(double(data->TotInventoryValue), 10);

    // Other refusals name their cell too.
    TSheet sheet;
    // Month 13 makes the text no valid date.
    sheet.SetCell(0, 0, TCell::MakeText("13/45/2012"));
    EXPECT_EQ(ImportSchedule(*data, rpScheduleD, true, sheet, {0, 0, 0, 0}, false).Error,
              "Cell A1: '13/45/2012' is not a valid date");
    sheet.SetCell(0, 0, TCell());
    // A 300-character winner name is refused. Only the cell it names, B1, is checked, not the
    // reason.
    sheet.SetCell(0, 1, TCell::MakeText(QString(300, 'x')));
    EXPECT_TRUE(ImportSchedule(*data, rpScheduleD, true, sheet, {0, 0, 1, 0}, false).Error.startsWith("Cell B1: "));
    sheet.SetCell(0, 1, TCell());
    sheet.SetCell(0, 3, TCell::MakeText("ten"));
    EXPECT_EQ(ImportSchedule(*data, rpScheduleC, true, sheet, {0, 0, 3, 0}, false).Error,
              "Cell D1: 'ten' is not a valid whole number");
    // None of these refusals stored a prize row.
    EXPECT_EQ(StoredRows("QRPrizeDetail"), 0);
}

TEST_F(Import, BlankRowsAreSkippedAndAHugeBlockIsRefused)
{
    OpenReport("09/30/2012");
    // Two rows with values, a blank row between them, and one cell in the
    // far corner of the largest sheet, right of the schedule's columns.
    TSheet sheet;
    sheet.SetCell(0, 0, TCell::MakeText("07/07/2012"));
    sheet.SetCell(0, 1, TCell::MakeNumber(120));
    sheet.SetCell(2, 0, TCell::MakeText("07/14/2012"));
    sheet.SetCell(2, 1, TCell::MakeNumber(98));
    // SetCell returns whether the cell was accepted, and the far corner of the largest sheet is.
    ASSERT_TRUE(sheet.SetCell(TSheet::kMaxRows - 1, TSheet::kMaxColumns - 1, TCell::MakeNumber(1)));
    // The whole sheet is selected, blank row 1 included. The corner row's only value lies right of
    // the schedule's columns, so it counts as blank and posts nothing.
    const TCellRange whole{0, 0, sheet.ColumnCount() - 1, sheet.RowCount() - 1};
    TImportResult r = ImportSchedule(*data, rpScheduleA, true, sheet, whole, false);
    ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
    EXPECT_EQ(r.RowsPosted, 2);
    EXPECT_EQ(Rows(data->CashQuery, {"PlayerCount"}), QStringList({"120", "98"}));
    EXPECT_EQ(StoredRows("QRCashDetail"), 2);

    // More rows with values than any quarter has: nothing is imported.
    TSheet huge;
    // kMaxImportRows + 1 rows with values; the message gives both counts.
    for (int row = 0; row <= kMaxImportRows; ++row)
        huge.SetCell(row, 1, TCell::MakeNumber(row));
    // The import is refused before clearing, so the two stored rows survive even though clearing
    // was asked for.
    r = ImportSchedule(*data, rpScheduleA, true, huge, {0, 0, 3, huge.RowCount() - 1}, true);
    EXPECT_TRUE(r.NothingImported);
    EXPECT_EQ(r.Error, "Nothing was imported. The block holds 20001 rows with values; at most 20000 rows are imported "
                       "at once: select a smaller block.");
    EXPECT_EQ(StoredRows("QRCashDetail"), 2);
}

TEST_F(Import, WhenTheDatabaseFileFailsNothingIsImportedAndTheCauseIsNamed)
{
    struct Case {
        const char* name;
        bool fullDisk;   // else another program holds the write lock
        const char* says;
    };
    // The file may not grow: as a full disk, where the database undoes the
    // transaction by itself.
    const std::vector<Case> cases{{"full disk", true, "Nothing was imported. The disk is full"},
                                  {"locked", false, "Nothing was imported. The database is busy"}};
    TSheet sheet;
    // 3,000 rows, so the insert needs more than the one page the cap leaves free.
    for (int r = 0; r < 3000; ++r) {
        sheet.SetCell(r, 0, TCell::MakeDate(Day(2012, 7, 7)));
        sheet.SetCell(r, 1, TCell::MakeNumber(100 + r));
        sheet.SetCell(r, 2, TCell::MakeNumber(20.5));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenReport("09/30/2012");
        AddSession("07/01/2012", {{"PlayerCount", "5"}});
        TConnection other;
        if (c.fullDisk) {
            data->ADOConnection.ExecRaw(QString("PRAGMA max_page_count = %1").arg(Count("PRAGMA page_count") + 1));
        } else {
            other.Open(data->ADOConnection.Path());
            other.ExecRaw("BEGIN IMMEDIATE");
            data->ADOConnection.SetBusyTimeout(20);
        }
        // Clearing deletes the existing session before the inserts fail. The deletion must be
        // undone along with them.
        const TImportResult r = ImportSchedule(*data, rpScheduleA, true, sheet, {0, 0, 2, 2999}, true);
        EXPECT_TRUE(r.NothingImported);
        EXPECT_TRUE(r.Error.startsWith(c.says)) << r.Error.toStdString();
        // The cause is named in the user's terms, without the word "transaction".
        EXPECT_FALSE(r.Error.contains("transaction")) << r.Error.toStdString();
        EXPECT_EQ(r.RowsPosted, 0);
        EXPECT_EQ(r.RowsDeleted, 0);
        EXPECT_EQ(data->ADOConnection.TransactionLevel(), 0);
        other.Close();
        // Lifts the page cap again, after the lock was released, before the stored rows are
        // counted.
        data->ADOConnection.ExecRaw("PRAGMA max_page_count = 1073741823");
        // The row that was there before is there still, in the file and in the grid.
        EXPECT_EQ(StoredRows("QRCashDetail"), 1);
        EXPECT_EQ(Rows(data->CashQuery, {"PlayerCount"}), QStringList({"5"}));
    }
}

} // namespace
} // namespace pm::test
