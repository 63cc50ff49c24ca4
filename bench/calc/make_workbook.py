#!/usr/bin/python3
"""Writes the calculation benchmark's workbook: ROWS rows (default 100,000) of three value
columns (a key, an amount, one of 50 categories) and ten formula columns without stored values,
as a script writing a report would leave them:

  D  =SUM(A2:B2)                         a row sum
  E  =VLOOKUP(A2,$A$2:$B$N,2,FALSE)      an exact lookup into the whole table
  F  =SUMIF($C$2:$C$N,C2,$B$2:$B$N)      a criteria sum over a column
  G  =IF(B2>500,"high","low")
  H  =TEXT(B2,"#,##0.00")
  I  =I1+B2                              a running total (I1 is 0)
  J  =D2*2-E2
  K  =ROUND(B2/3,2)
  L  =LEN(C2)&"/"&UPPER(LEFT(C2,3))
  M  =MAX(A2,B2)-MIN(A2,B2)

With "criteria" after ROWS, two more columns ask criteria functions with several criteria,
one of them a comparison:

  N  =COUNTIFS($C$2:$C$N,C2,$B$2:$B$N,">="&B2)
  O  =SUMIFS($B$2:$B$N,$C$2:$C$N,C2,$A$2:$A$N,"<"&A2)

usage: bench/calc/make_workbook.py OUT.xlsx [ROWS [criteria]]
The package is written directly (openpyxl takes minutes for this size); its cells are what
openpyxl writes: formulas with an empty <v>.
"""
import random
import sys
import zipfile

NS = "http://schemas.openxmlformats.org/"


def main():
    out = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    criteria = len(sys.argv) > 3 and sys.argv[3] == "criteria"
    last = rows + 1
    rng = random.Random(20261213)
    cats = [f"cat{n:02d}" for n in range(50)]
    strings = {c: i for i, c in enumerate(cats)}
    parts = [f'<worksheet xmlns="{NS}spreadsheetml/2006/main"><sheetData>']
    head = ["Key", "Amount", "Category", "Sum", "Lookup", "CatSum", "Size", "Text", "Running",
            "Mix", "Third", "Label", "Spread"] + (["Above", "Below"] if criteria else [])
    for h in head:
        strings.setdefault(h, len(strings))
    parts.append('<row r="1">' + "".join(
        f'<c r="{chr(65 + i)}1" t="s"><v>{strings[h]}</v></c>' for i, h in enumerate(head)) + "</row>")
    keys = list(range(1, rows + 1))
    rng.shuffle(keys)
    for r in range(2, last + 1):
        key = keys[r - 2]
        amount = rng.randint(0, 100000) / 100
        cat = strings[cats[rng.randrange(50)]]
        f = [
            f"SUM(A{r}:B{r})",
            f"VLOOKUP(A{r},$A$2:$B${last},2,FALSE)",
            f"SUMIF($C$2:$C${last},C{r},$B$2:$B${last})",
            f'IF(B{r}&gt;500,"high","low")',
            f'TEXT(B{r},"#,##0.00")',
            f"I{r - 1}+B{r}" if r > 2 else f"B{r}",
            f"D{r}*2-E{r}",
            f"ROUND(B{r}/3,2)",
            f'LEN(C{r})&amp;"/"&amp;UPPER(LEFT(C{r},3))',
            f"MAX(A{r},B{r})-MIN(A{r},B{r})",
        ]
        if criteria:
            f += [f'COUNTIFS($C$2:$C${last},C{r},$B$2:$B${last},"&gt;="&amp;B{r})',
                  f'SUMIFS($B$2:$B${last},$C$2:$C${last},C{r},$A$2:$A${last},"&lt;"&amp;A{r})']
        cells = [f'<c r="A{r}"><v>{key}</v></c>', f'<c r="B{r}"><v>{amount}</v></c>',
                 f'<c r="C{r}" t="s"><v>{cat}</v></c>']
        cells += [f'<c r="{chr(68 + i)}{r}"><f>{x}</f><v></v></c>' for i, x in enumerate(f)]
        parts.append(f'<row r="{r}">' + "".join(cells) + "</row>")
    parts.append("</sheetData></worksheet>")
    sst = [f'<sst xmlns="{NS}spreadsheetml/2006/main" count="{len(strings)}" uniqueCount="{len(strings)}">']
    for s, _ in sorted(strings.items(), key=lambda kv: kv[1]):
        sst.append(f"<si><t>{s}</t></si>")
    sst.append("</sst>")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   f'<Types xmlns="{NS}package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
                   '</Types>')
        z.writestr("_rels/.rels",
                   f'<Relationships xmlns="{NS}package/2006/relationships"><Relationship Id="rId1" '
                   f'Type="{NS}officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml",
                   f'<workbook xmlns="{NS}spreadsheetml/2006/main" xmlns:r="{NS}officeDocument/2006/relationships">'
                   '<sheets><sheet name="Report" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships xmlns="{NS}package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{NS}officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
                   f'<Relationship Id="rId2" Type="{NS}officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
                   '</Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", "".join(parts))
        z.writestr("xl/sharedStrings.xml", "".join(sst))


if __name__ == "__main__":
    main()
