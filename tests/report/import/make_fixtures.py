#!/usr/bin/python3
"""Writes the import tests' workbooks with real spreadsheet writers.

    python3 make_fixtures.py [folder]

xlwt writes block.xls, openpyxl block.xlsx, odfpy block.ods, and the csv
module block.csv (UTF-8) and block-1252.csv (Windows-1252, semicolons).
Every workbook holds the same sheets and values:

  Sessions   a merged title row, a header row, three Schedule A sessions
             (new layout, twelve columns; computed columns left empty)
  Inventory  a header row, two Schedule C rows
  Prizes     a header row, two Schedule D rows
  Bad        three Schedule C rows, the second with '12x' as its sheet value

make_fixtures.sh then has LibreOffice Calc convert block.xlsx into
lo-block.xls, lo-block.xlsx, lo-block.ods and lo-block.csv.
"""
import csv
import datetime
import os
import sys

out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))

D = datetime.date
TITLE = "Bingo sessions, third quarter 2012"
SHEETS = [
    ("Sessions", [
        [TITLE],
        ["Session Date", "#Players", "Entrance Fees", "Paper Sales", "TED Sales", "Gross Sales",
         "Prize Payout", "Net Profit", "Withholding", "Deposit", "Cash/Checks", "Credit Cards"],
        [D(2012, 7, 7), 120, 240, 1500.5, 200, None, 1100, None, 12.5, None, 600, 100],
        [D(2012, 7, 14), 98, 196, 1250.25, 0, None, 980.75, None, 0, None, 400, 65.5],
        [D(2012, 7, 21), 101, 202, 1300, 50.1, None, 1000, None, 10, None, None, 1.25],
    ]),
    ("Inventory", [
        ["On", "Up", "Serial", "Sheets", "Value", "Total"],
        [3, 6, "A-1001", 250, 1.5, None],
        [9, 1, "Zoë 77", 40, 0.25, None],
    ]),
    ("Prizes", [
        ["Date", "Winner", "SSN", "Amount", "Withheld", "Submitted"],
        [D(2012, 7, 7), "Jane Roe", "1234", 1500, 150, D(2012, 7, 9)],
        [D(2012, 7, 14), "José Müller", "0042", 2000.75, 200.08, None],
    ]),
    ("Bad", [
        [3, 6, "B-1", 10, 1, None],
        [3, 6, "B-2", 20, "12x", None],
        [3, 6, "B-3", 30, 3, None],
    ]),
]


def write_xls(path):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    date_style = xlwt.easyxf(num_format_str="mm/dd/yyyy")
    for name, rows in SHEETS:
        sheet = book.add_sheet(name)
        for r, row in enumerate(rows):
            if name == "Sessions" and r == 0:
                sheet.write_merge(0, 0, 0, 3, row[0])
                continue
            for c, v in enumerate(row):
                if v is None:
                    continue
                if isinstance(v, D):
                    sheet.write(r, c, v, date_style)
                else:
                    sheet.write(r, c, v)
    book.save(path)


def write_xlsx(path):
    import openpyxl
    book = openpyxl.Workbook()
    book.remove(book.active)
    for name, rows in SHEETS:
        sheet = book.create_sheet(name)
        for r, row in enumerate(rows):
            for c, v in enumerate(row):
                if v is None:
                    continue
                cell = sheet.cell(row=r + 1, column=c + 1, value=v)
                if isinstance(v, D):
                    cell.number_format = "mm/dd/yyyy"
        if name == "Sessions":
            sheet.merge_cells("A1:D1")
    book.save(path)


def write_ods(path):
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.table import Table, TableRow, TableCell, CoveredTableCell
    from odf.text import P
    doc = OpenDocumentSpreadsheet()
    for name, rows in SHEETS:
        table = Table(name=name)
        for r, row in enumerate(rows):
            tr = TableRow()
            if name == "Sessions" and r == 0:
                cell = TableCell(valuetype="string", numbercolumnsspanned=4, numberrowsspanned=1)
                cell.addElement(P(text=row[0]))
                tr.addElement(cell)
                for _ in range(3):
                    tr.addElement(CoveredTableCell())
                table.addElement(tr)
                continue
            for v in row:
                if v is None:
                    cell = TableCell()
                elif isinstance(v, D):
                    cell = TableCell(valuetype="date", datevalue=v.isoformat())
                    cell.addElement(P(text=v.strftime("%m/%d/%Y")))
                elif isinstance(v, str):
                    cell = TableCell(valuetype="string")
                    cell.addElement(P(text=v))
                else:
                    cell = TableCell(valuetype="float", value=v)
                    cell.addElement(P(text=str(v)))
                tr.addElement(cell)
            table.addElement(tr)
        doc.spreadsheet.addElement(table)
    doc.save(path)


def csv_rows():
    """The Sessions sheet as text, the way a bookkeeper's export writes it."""
    name, rows = SHEETS[0]
    for r, row in enumerate(rows):
        out_row = []
        for v in row:
            if v is None:
                out_row.append("")
            elif isinstance(v, D):
                out_row.append(v.strftime("%m/%d/%Y"))
            else:
                out_row.append(str(v))
        yield out_row


def write_csv(path, encoding, delimiter):
    with open(path, "w", newline="", encoding=encoding) as f:
        w = csv.writer(f, delimiter=delimiter, lineterminator="\r\n")
        for row in csv_rows():
            w.writerow(row)
        # A quoted field with the separator, a quote and a line break in it.
        w.writerow(["Note", 'He said "fine", then left\nearly', "Zoë"])


write_xls(os.path.join(out, "block.xls"))
write_xlsx(os.path.join(out, "block.xlsx"))
write_ods(os.path.join(out, "block.ods"))
write_csv(os.path.join(out, "block.csv"), "utf-8", ",")
write_csv(os.path.join(out, "block-1252.csv"), "cp1252", ";")
