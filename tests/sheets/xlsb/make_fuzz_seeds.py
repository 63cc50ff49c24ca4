#!/usr/bin/python3
"""Writes the seed corpus of tests/fuzz/fuzz_xlsb: the real and SheetJS .xlsb fixtures as they
are, and packages in the fuzz target's split form (sheet, shared strings, styles and workbook
parts joined by the four bytes "XLSB"), so that mutations reach every kind of record.
    /usr/bin/python3 tests/sheets/xlsb/make_fuzz_seeds.py
"""

import glob
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "fuzz", "corpus", "fuzz_xlsb")


def record(rtype, data=b""):
    out = bytes([rtype & 0x7F | 0x80, rtype >> 7]) if rtype >= 0x80 else bytes([rtype])
    size = len(data)
    while True:
        low = size & 0x7F
        size >>= 7
        out += bytes([low | 0x80 if size else low])
        if not size:
            return out + data


def wide(text):
    return struct.pack("<I", len(text.encode("utf-16-le")) // 2) + text.encode("utf-16-le")


def cell(col, xf=0):
    return struct.pack("<II", col, xf)


def row(r):
    return record(0, struct.pack("<IIH3sI", r, 0, 300, b"\0\0\0", 0))


def sheet(data, after=b""):
    return record(129) + record(145) + data + record(146) + after + record(130)


def split(sheet_part, strings, styles, workbook):
    return b"XLSB".join([sheet_part, strings, styles, workbook])


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for path in sorted(glob.glob(os.path.join(HERE, "fixtures", "samples", "*.xlsb")) +
                       glob.glob(os.path.join(HERE, "fixtures", "pairs", "*.xlsb"))):
        shutil.copy(path, os.path.join(CORPUS, os.path.basename(path)))

    strings = record(159, struct.pack("<II", 2, 2)) + record(19, b"\0" + wide("one")) + \
        record(19, b"\1" + wide("rich") + struct.pack("<IHH", 1, 0, 1)) + record(160)
    styles = record(278) + record(615, struct.pack("<I", 1)) + \
        record(44, struct.pack("<H", 164) + wide("yyyy-mm-dd")) + record(616) + \
        record(617, struct.pack("<I", 2)) + \
        record(47, struct.pack("<HH", 0, 0) + bytes(12)) + \
        record(47, struct.pack("<HH", 0, 164) + bytes(12)) + record(618) + record(279)
    workbook = record(131) + record(153, struct.pack("<III", 1, 0, 0) + wide("")) + \
        record(156, struct.pack("<II", 0, 1) + wide("rId1") + wide("S")) + record(132)
    every_cell = row(0) + record(1, cell(0)) + record(2, cell(1) + struct.pack("<I", 0x40040000)) + \
        record(3, cell(2) + b"\x07") + record(4, cell(3) + b"\1") + \
        record(5, cell(4, 1) + struct.pack("<d", 44197.5)) + record(6, cell(5) + wide("st")) + \
        record(7, cell(6) + struct.pack("<I", 1)) + \
        record(8, cell(7) + wide("f") + struct.pack("<HI", 0, 0)) + \
        record(9, cell(8) + struct.pack("<dHI", 2.5, 0, 0)) + \
        record(10, cell(9) + b"\0" + struct.pack("<HI", 0, 0)) + \
        record(11, cell(10) + b"\x2A" + struct.pack("<HI", 0, 0)) + \
        record(62, cell(11) + b"\1" + wide("rs") + struct.pack("<IHH", 1, 0, 0)) + \
        row(1) + record(12, struct.pack("<I", 0)) + record(13, struct.pack("<II", 0, 10)) + \
        record(14, struct.pack("<I", 0) + b"\x24") + record(15, struct.pack("<I", 0) + b"\0") + \
        record(16, struct.pack("<Id", 1, 0.125)) + record(17, struct.pack("<I", 0) + wide("s")) + \
        record(18, struct.pack("<II", 0, 0))
    merges = record(177, struct.pack("<I", 1)) + record(176, struct.pack("<IIII", 0, 1, 0, 2)) + \
        record(178)
    seeds = {
        "split-every-cell": split(sheet(every_cell, merges), strings, styles, workbook),
        "split-disorder": split(sheet(row(5) + record(2, cell(3) + struct.pack("<I", 6)) + row(2) +
                                      record(2, cell(1) + struct.pack("<I", 10))),
                                strings, styles, workbook),
        "split-dimension": split(record(129) + record(148, struct.pack("<IIII", 0, 3, 0, 3)) +
                                 record(145) + row(3) + record(2, cell(3) + struct.pack("<I", 6)) +
                                 record(146) + record(130), strings, styles, workbook),
    }
    for name, data in seeds.items():
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
