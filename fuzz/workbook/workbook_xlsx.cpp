// Feeds arbitrary bytes to the .xlsx reader: with the first byte odd, the
// bytes are the archive itself; otherwise they are the worksheet, shared
// texts and styles (cut at "\n----\n") of an archive made around them. A
// failure must say why; a success must leave every cell inside the caps.
#include "fuzzworkbook.h"
#include "fuzzzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    QByteArray archive;
    if (data[0] & 1) {
        archive = input;
    } else {
        const auto parts = FuzzParts(input, 3);
        archive = FuzzZip({
            {"_rels/.rels",
             "<Relationships><Relationship Id=\"r1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/>"
             "</Relationships>"},
            {"xl/workbook.xml",
             "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
             "<sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels",
             "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
             "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>"},
            {"xl/worksheets/sheet1.xml", parts[0]},
            {"xl/sharedStrings.xml", parts[1]},
            {"xl/styles.xml", parts[2]},
        });
    }
    pm::TWorkbook book;
    QString error;
    const bool ok = pm::ReadXlsxBytes(archive, book, error);
    return CheckWorkbookRead(ok, book, error);
}
