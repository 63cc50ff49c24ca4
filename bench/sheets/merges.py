#!/usr/bin/python3
"""Writes three workbooks of 200,000 merged ranges each into the folder given (default
/tmp/tabulix-merges), for timing the text writer's merges: merges-below.xlsx (one value, the
merges in the rows below it), merges-rows.xlsx (a value and a merge on every row) and
merges-wide.xlsx (25 two-row bands of 8,000 merges, every cell holding a value).
    python3 bench/sheets/merges.py [DIR]; time build/tabulix-sheets DIR/merges-below.xlsx
"""
import os
import sys
import zipfile

OUT = sys.argv[1] if len(sys.argv) > 1 else '/tmp/tabulix-merges'
os.makedirs(OUT, exist_ok=True)

def book(path, merges, rows):
    ns = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
    r = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
    sheet = ['<worksheet xmlns="%s"><sheetData>' % ns]
    for row, cells in rows:
        sheet.append('<row r="%d">%s</row>' % (row, ''.join('<c r="%s%d"><v>%d</v></c>' % (c, row, row) for c in cells)))
    sheet.append('</sheetData><mergeCells count="%d">' % len(merges))
    sheet.extend('<mergeCell ref="%s"/>' % m for m in merges)
    sheet.append('</mergeCells></worksheet>')
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>')
        z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % r)
        z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="S" sheetId="1" r:id="s1"/></sheets></workbook>' % (ns, r))
        z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="s1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % r)
        z.writestr('xl/worksheets/sheet1.xml', ''.join(sheet))
def col(i):
    s = ''
    i += 1
    while i:
        i, rem = divmod(i - 1, 26)
        s = chr(65 + rem) + s
    return s
# below the data: 200,000 one-row merges under a single value
book(os.path.join(OUT, 'merges-below.xlsx'), ['A%d:B%d' % (r, r) for r in range(2, 200002)], [(1, ['A'])])
# among the data: a value and a merge on every row
book(os.path.join(OUT, 'merges-rows.xlsx'), ['A%d:B%d' % (r, r) for r in range(1, 200001)], [(r, ['A']) for r in range(1, 200001)])
# wide: 25 two-row bands of 8,192 merges each, every cell holding a value
ms, rows = [], []
for band in range(25):
    top = band * 2 + 1
    ms += ['%s%d:%s%d' % (col(2 * k), top, col(2 * k + 1), top + 1) for k in range(8000)]
    rows += [(top, [col(c) for c in range(16000)]), (top + 1, [col(c) for c in range(16000)])]
book(os.path.join(OUT, 'merges-wide.xlsx'), ms, rows)
