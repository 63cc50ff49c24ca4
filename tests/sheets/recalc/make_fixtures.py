#!/usr/bin/python3
"""Makes the workbooks of the calculation tests in tests/sheets/recalc/fixtures, and the text
LibreOffice shows for each with calculation on load forced (NAME.lo.txt beside NAME.xlsx).

    /usr/bin/python3 tests/sheets/recalc/make_fixtures.py

Needs Debian's python3-openpyxl and python3-xlsxwriter; the expected texts need LibreOffice
(scripts/setup.sh --bench installs it) and are skipped without it. The outputs are committed;
run this again only to change them. The tests compare the engine's text with the .lo.txt files
and say where the spreadsheet application, whose documented behaviour the engine follows,
differs from LibreOffice.
"""

import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
import xlsxwriter
from openpyxl.worksheet.table import Table

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")


def out(name):
    return os.path.join(OUT, name)


def openpyxl_basic():
    """The formulas a script writes with openpyxl: no stored values at all."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = 2
    ws["A2"] = 3
    ws["A3"] = "=SUM(A1:A2)"
    ws["B1"] = "=A1*10"
    ws["B2"] = '=IF(A1>1,"big","small")'
    ws["B3"] = '=CONCATENATE("x",A2)'
    wb.save(out("openpyxl_basic.xlsx"))


def xlsxwriter_fullcalc():
    """xlsxwriter stores 0 for every formula and asks for a full calculation on load; an array
    formula and a dynamic array formula besides."""
    wb = xlsxwriter.Workbook(out("xlsxwriter_fullcalc.xlsx"))
    ws = wb.add_worksheet("Data")
    for r, (name, qty, price) in enumerate([("pear", 3, 1.5), ("apple", 5, 0.4), ("fig", 2, 2.25)]):
        ws.write(r, 0, name)
        ws.write(r, 1, qty)
        ws.write(r, 2, price)
        ws.write_formula(r, 3, f"=B{r + 1}*C{r + 1}")
    ws.write_formula("A5", "=SUM(D1:D3)")
    ws.write_formula("B5", '=VLOOKUP("apple",A1:C3,3,FALSE)')
    ws.write_formula("C5", '=COUNTIF(A1:A3,"*a*")')
    ws.write_array_formula("E1:E3", "{=B1:B3*2}")
    ws.write_dynamic_array_formula("F1:F3", "=_xlfn.SEQUENCE(3,1,10,5)")
    money = wb.add_format({"num_format": "0.00"})
    ws.write_formula("D5", "=AVERAGE(C1:C3)", money)
    date = wb.add_format({"num_format": "yyyy-mm-dd"})
    ws.write_formula("E5", "=DATE(2024,2,29)+1", date)
    wb.close()


def openpyxl_features():
    """Names, other sheets, 3-D references, tables, errors, text and logic, a circular pair,
    a function written without its _xlfn prefix, and one this converter does not know."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Main"
    jan = wb.create_sheet("Jan")
    feb = wb.create_sheet("Feb sales")
    for i, sheet in enumerate([jan, feb]):
        sheet["B2"] = (i + 1) * 100
        sheet["A1"] = "v"
    wb.defined_names.append(openpyxl.workbook.defined_name.DefinedName("Rate", attr_text="Main!$A$1"))
    ws["A1"] = 0.25
    ws["A2"] = "=Rate*200"
    ws["A3"] = "=SUM('Jan:Feb sales'!B2)"
    ws["A4"] = "='Feb sales'!B2-Jan!B2"
    ws["A5"] = "=1/0"
    ws["A6"] = "=IFERROR(1/0,\"none\")"
    ws["A7"] = '=UPPER("straße")&"|"&LEN("añb")'
    ws["A8"] = "=-2^2"
    ws["A9"] = '="3"+1'
    ws["A10"] = "=TRUE+1"
    ws["A11"] = "=CONCAT(\"a\",\"b\")"  # no _xlfn. prefix: unknown to the application
    ws["A12"] = "=_xlfn.CONCAT(\"a\",\"b\")"
    ws["A13"] = "=NOSUCHFUNCTION(1)"
    ws["A14"] = '=TEXT(1234.5,"#,##0.00")'
    ws["A15"] = '=AND(A1>0,A2=50)'
    ws["A16"] = '=INDEX(Jan!A1:B2,2,2)'
    ws["A17"] = '=MATCH(100,Jan!B1:B3,0)'
    ws["A18"] = '=ROUND(2.675,2)'
    ws["A19"] = '=DATEDIF(DATE(2020,1,31),DATE(2021,3,1),"m")'
    ws["A20"] = '=SUMPRODUCT((Jan!B2:B3>50)*1)'
    # a table and structured references
    ws["D1"], ws["E1"] = "Item", "Amount"
    for r, (item, amount) in enumerate([("a", 10), ("b", 20), ("c", 30)], start=2):
        ws.cell(row=r, column=4, value=item)
        ws.cell(row=r, column=5, value=amount)
        ws.cell(row=r, column=6, value=f"=Sales[@Amount]*2")
    ws["F1"] = "Double"
    table = Table(displayName="Sales", ref="D1:F4")
    ws.add_table(table)
    ws["H1"] = "=SUM(Sales[Amount])"
    ws["H2"] = "=COUNTA(Sales[Item])"
    # a circular pair: the application shows 0 with iteration off
    ws["J1"] = "=J2+1"
    ws["J2"] = "=J1+1"
    wb.save(out("openpyxl_features.xlsx"))


def stored_and_missing():
    """A workbook with one stored value (deliberately not what the formula gives) and one
    formula without a value, without fullCalcOnLoad: Recalc=1 keeps the stored one and
    calculates the other; Recalc=2 calculates both; Recalc=0 keeps the stored one only."""
    sheet = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             '<sheetData><row r="1"><c r="A1"><v>4</v></c><c r="B1"><f>A1*2</f><v>99</v></c>'
             '<c r="C1"><f>A1*3</f></c></row>'
             # a shared formula over B2:B4 whose followers carry no text of their own
             '<row r="2"><c r="A2"><v>1</v></c><c r="B2"><f t="shared" ref="B2:B4" si="0">A2+100</f></c></row>'
             '<row r="3"><c r="A3"><v>2</v></c><c r="B3"><f t="shared" si="0"/></c></row>'
             '<row r="4"><c r="A4"><v>3</v></c><c r="B4"><f t="shared" si="0"/></c></row>'
             '</sheetData></worksheet>')
    write_package(out("stored_and_missing.xlsx"), sheet)


def write_package(path, sheet_xml, workbook_extra=""):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   '</Types>')
        z.writestr("_rels/.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
                   '</Relationships>')
        z.writestr("xl/workbook.xml",
                   '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                   'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                   '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>' + workbook_extra +
                   '</workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
                   '</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", sheet_xml)


def libreoffice_texts():
    """Each fixture as LibreOffice shows it with every formula calculated on load: its first
    sheet as tab-separated text."""
    soffice = shutil.which("soffice")
    if soffice is None:
        print("no LibreOffice: expected texts not made", file=sys.stderr)
        return
    profile = tempfile.mkdtemp()
    # Recalculation on load forced for OOXML files (0: always).
    os.makedirs(os.path.join(profile, "user"), exist_ok=True)
    with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
                '<item oor:path="/org.openoffice.Office.Calc/Formula/Load">'
                '<prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>'
                '</oor:items>\n')
    work = tempfile.mkdtemp()
    for name in sorted(os.listdir(OUT)):
        if not name.endswith(".xlsx"):
            continue
        subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless",
                        "--convert-to", 'csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,true,false',
                        "--outdir", work, out(name)], check=True, capture_output=True)
        produced = os.path.join(work, name[:-5] + ".csv")
        text = open(produced, encoding="utf-8").read().replace("\r\n", "\n")
        with open(out(name[:-5] + ".lo.txt"), "w", encoding="utf-8") as f:
            f.write(text)
    shutil.rmtree(profile, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    openpyxl_basic()
    xlsxwriter_fullcalc()
    openpyxl_features()
    stored_and_missing()
    libreoffice_texts()


if __name__ == "__main__":
    main()
