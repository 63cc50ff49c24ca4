#!/usr/bin/python3
"""Calculates every formula of workbooks that the spreadsheet application saved with the values
it calculated, and counts the cells whose text differs from the stored values.

usage: scripts/compare-formulas.py [--tool build/tabulix-sheets] [--show N] DIR_OR_FILE...

Each workbook is written twice by tabulix-sheets --all: with --recalc 0 (the stored values) and
with --recalc 2 (every formula calculated). A cell whose two texts differ is a place where the
calculation is not the application's. Prints one line per workbook with differences (and the
first N of them), then the totals; exits 0.
"""
import argparse
import os
import re
import subprocess
import sys


def column_name(col):
    name = ""
    col += 1
    while col > 0:
        col, rem = divmod(col - 1, 26)
        name = chr(65 + rem) + name
    return name


def cells(text):
    out = {}
    for sheet_no, sheet in enumerate(text.split("\f\n")):
        for row_no, line in enumerate(sheet.split("\n")):
            for col_no, field in enumerate(line.split("\t")):
                if field:
                    out[(sheet_no, row_no, col_no)] = field
    return out


def run(tool, path, recalc):
    proc = subprocess.run([tool, path, "--all", "--recalc", str(recalc)], capture_output=True,
                          timeout=120)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default="build/tabulix-sheets")
    parser.add_argument("--show", type=int, default=5)
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    files = []
    for p in args.paths:
        if os.path.isdir(p):
            for root, _, names in os.walk(p):
                files += [os.path.join(root, n) for n in names if n.endswith((".xlsx", ".xlsm"))]
        else:
            files.append(p)
    files.sort()
    total_cells = total_diff = clean = failed = uncalculated = 0
    for path in files:
        rc0, stored, _ = run(args.tool, path, 0)
        rc2, calculated, err = run(args.tool, path, 2)
        if rc0 != 0 or rc2 != 0:
            failed += 1
            print(f"{path}: failed: {err.strip()}")
            continue
        m = re.search(r"(\d[\d,]*) formulas? could not be calculated", err)
        if m:
            uncalculated += int(m.group(1).replace(",", ""))
        a, b = cells(stored), cells(calculated)
        keys = sorted(set(a) | set(b))
        diffs = [k for k in keys if a.get(k, "") != b.get(k, "")]
        total_cells += len(keys)
        total_diff += len(diffs)
        if not diffs:
            clean += 1
            continue
        note = err.strip().replace("tabulix-sheets: ", "")
        print(f"{path}: {len(diffs)} of {len(keys)} cells differ" + (f" [{note}]" if note else ""))
        for (s, r, c) in diffs[: args.show]:
            print(f"    sheet {s + 1} {column_name(c)}{r + 1}: stored {a.get((s, r, c), '')!r}, "
                  f"calculated {b.get((s, r, c), '')!r}")
    print(f"{len(files)} workbooks: {clean} the same, {len(files) - clean - failed} with differences, "
          f"{failed} failed; {total_diff} of {total_cells} cells differ; "
          f"{uncalculated} formulas not calculated (their stored values kept)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
