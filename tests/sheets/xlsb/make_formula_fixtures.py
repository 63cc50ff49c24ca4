#!/usr/bin/python3
"""Writes fixtures/formulas/*.xlsb: binary workbooks whose formulas carry wrong stored values,
built record by record, so that a calculated text and a stored one cannot be taken for each
other. Sheet "Data" holds 2, 3, 4 in A1:A3; sheet "Calc" (the active one) holds
  A1  ='Data'!A1*10             stored 99
  B1  =SUM('Data'!A1:A3)        stored 0
  C1  =Rate*2 (Rate: 'Data'!$A$2) stored 0
  D1  =IF(A1>10,"big","small")  stored "x"
  A2:A3 shared  =A1+1 ...       stored 0
  B4  {=A1*2} (array formula)   stored 0
  E5  a token no engine reads  stored 7
  F1  =SUM(Prices[Val])         stored 0 (Prices: a table over 'Data'!A1:A3, no header row)
fullcalc.xlsb asks for a full calculation on load; alwayscalc.xlsb does not, and flags A1 as a
formula the application calculates on open. The same workbooks go into the seed corpus of
tests/fuzz/fuzz_xlsb, as packages and in its split form (sheet, strings, styles and workbook
parts joined by "XLSB"), so that mutations reach the formula records and tokens.
    /usr/bin/python3 tests/sheets/xlsb/make_formula_fixtures.py
"""

import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fuzz_seeds import cell, record, row, sheet, wide  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures", "formulas")
CORPUS = os.path.join(HERE, "..", "..", "fuzz", "corpus", "fuzz_xlsb")
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def formula(rgce, extra=b""):
    return u32(len(rgce)) + rgce + u32(len(extra)) + extra


def num_cell(col, value, rgce, extra=b"", flags=0):
    return record(9, cell(col) + struct.pack("<d", value) + u16(flags) + formula(rgce, extra))


def str_cell(col, value, rgce):
    return record(8, cell(col) + wide(value) + u16(0) + formula(rgce))


REL_COL = 0xC000  # row and column relative
INT = lambda v: b"\x1e" + u16(v)
REF = lambda r, c: b"\x24" + u32(r) + u16(c | REL_COL)
EXP = lambda r: b"\x01" + u32(r)
STR = lambda s: b"\x17" + u16(len(s)) + s.encode("utf-16-le")


def calc_sheet(always_calc):
    a1 = b"\x3a" + u16(0) + u32(0) + u16(0 | REL_COL) + INT(10) + b"\x05"
    b1 = b"\x3b" + u16(0) + u32(0) + u32(2) + u16(REL_COL) + u16(REL_COL) + b"\x22\x01" + u16(4)
    c1 = b"\x23" + u32(1) + INT(2) + b"\x05"
    d1 = REF(0, 0) + INT(10) + b"\x0d" + STR("big") + STR("small") + b"\x22\x03" + u16(1)
    shared = b"\x2c" + u32(0xFFFFFFFF) + u16(0 | REL_COL) + INT(1) + b"\x03"
    array = REF(0, 0) + INT(2) + b"\x05"
    data = row(0)
    data += num_cell(0, 99, a1, flags=1 if always_calc else 0)
    data += num_cell(1, 0, b1) + num_cell(2, 0, c1) + str_cell(3, "x", d1)
    data += row(1) + num_cell(0, 0, EXP(1), u32(0))
    data += record(427, u32(1) + u32(2) + u32(0) + u32(0) + formula(shared))
    data += row(2) + num_cell(0, 0, EXP(1), u32(0))
    data += row(3) + num_cell(1, 0, EXP(3), u32(1))
    data += record(426, u32(3) + u32(3) + u32(1) + u32(1) + b"\0" + formula(array))
    data += row(4) + num_cell(4, 7, b"\x02" + u32(0) + u16(0))
    table = b"\x18\x19" + u16(0) + u16(1) + u32(1) + u16(0) + u16(0) + b"\x22\x01" + u16(4)
    return data.replace(str_cell(3, "x", d1), str_cell(3, "x", d1) + num_cell(5, 0, table))


def workbook(full_calc):
    out = record(131) + record(153, u32(0) + u32(0) + u32(0) + wide(""))
    out += record(135) + record(158, b"\0" * 24 + u32(1) + b"\0") + record(136)
    out += record(143)
    for i, name in enumerate(["Data", "Calc"]):
        out += record(156, u32(0) + u32(i + 1) + wide("rId%d" % (i + 1)) + wide(name))
    out += record(144)
    # Externals: the workbook itself, and one sheet range through it ('Data').
    out += record(353) + record(357) + record(362, u32(1) + u32(0) + u32(0) + u32(0)) + record(354)
    rate = b"\x3a" + u16(0) + u32(1) + u16(0)  # 'Data'!$A$2
    out += record(39, u32(0) + b"\0" + u32(0xFFFFFFFF) + wide("Rate") + formula(rate) +
                  u32(0xFFFFFFFF))
    out += record(157, u32(0) + u32(1) + u32(100) + struct.pack("<d", 0.001) + u32(0) +
                  u16(0x0002 | (1 if full_calc else 0)))
    return out + record(132)


def table_part():
    begin = u32(0) + u32(2) + u32(0) + u32(0) + u32(0) + u32(1) + u32(0) + u32(0) + u32(0)
    begin += u32(0xFFFFFFFF) * 6 + u32(0) + wide("Table1") + wide("Prices") + u32(0xFFFFFFFF)
    column = u32(1) + u32(0) + u32(0xFFFFFFFF) * 3 + u32(0) + u32(0xFFFFFFFF) + wide("Val")
    return record(343, begin) + record(345, u32(1)) + record(347, column) + record(348) + \
        record(346) + record(344)


def package(path, full_calc, always_calc):
    data_sheet = row(0) + record(5, cell(0) + struct.pack("<d", 2))
    data_sheet += row(1) + record(5, cell(0) + struct.pack("<d", 3))
    data_sheet += row(2) + record(5, cell(0) + struct.pack("<d", 4))
    rels = "<Relationships>"
    for i in (1, 2):
        rels += '<Relationship Id="rId%d" Type="%sworksheet" Target="worksheets/sheet%d.bin"/>' % (
            i, REL, i)
    rels += "</Relationships>"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [
            ("[Content_Types].xml",
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="bin" '
             'ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/>'
             '<Default Extension="rels" '
             'ContentType="application/vnd.openxmlformats-package.relationships+xml"/></Types>'),
            ("_rels/.rels",
             '<Relationships><Relationship Id="r" Type="%sofficeDocument" '
             'Target="xl/workbook.bin"/></Relationships>' % REL),
            ("xl/_rels/workbook.bin.rels", rels),
            ("xl/workbook.bin", workbook(full_calc)),
            ("xl/worksheets/sheet1.bin", sheet(data_sheet)),
            ("xl/worksheets/_rels/sheet1.bin.rels",
             '<Relationships><Relationship Id="t" Type="%stable" '
             'Target="../tables/table1.bin"/></Relationships>' % REL),
            ("xl/tables/table1.bin", table_part()),
            ("xl/worksheets/sheet2.bin", sheet(calc_sheet(always_calc))),
        ]:
            info = zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, full_calc in [("fullcalc", True), ("alwayscalc", False)]:
        path = os.path.join(OUT, name + ".xlsb")
        package(path, full_calc, not full_calc)
        with open(path, "rb") as f, open(os.path.join(CORPUS, "formulas-" + name + ".xlsb"),
                                         "wb") as seed:
            seed.write(f.read())
    with open(os.path.join(CORPUS, "formulas-split.bin"), "wb") as seed:
        seed.write(b"XLSB".join([sheet(calc_sheet(True)), b"", b"", workbook(True)]))


if __name__ == "__main__":
    main()
