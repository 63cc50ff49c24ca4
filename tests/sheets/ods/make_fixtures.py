#!/usr/bin/python3
"""Makes the OpenDocument fixtures of the engine's tests in tests/sheets/ods/fixtures:

- pairs.xlsx, written by xlsxwriter, and pairs.ods, LibreOffice's conversion of it, with
  pairs.lo.txt, the text LibreOffice shows for the first sheet of the .ods;
- small packages and flat files written here by hand, each showing one rule of the format
  (repeats, spans, hidden tables, value types, number styles, encryption, bounds).

The outputs are committed, so the tests need neither LibreOffice nor the Python modules; run this
again only to change them."""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0" '
      'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" '
      'xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"')
SPREADSHEET = "application/vnd.oasis.opendocument.spreadsheet"


def out(name):
    return os.path.join(OUT, name)


def content(styles, body, calc=""):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<office:document-content {NS} office:version="1.3">'
            f'<office:automatic-styles>{styles}</office:automatic-styles>'
            f'<office:body><office:spreadsheet>{calc}{body}</office:spreadsheet></office:body>'
            '</office:document-content>')


def settings(active):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<office:document-settings {NS}><office:settings>'
            '<config:config-item-set config:name="ooo:view-settings">'
            '<config:config-item-map-indexed config:name="Views"><config:config-item-map-entry>'
            f'<config:config-item config:name="ActiveTable" config:type="string">{active}'
            '</config:config-item></config:config-item-map-entry>'
            '</config:config-item-map-indexed></config:config-item-set>'
            '</office:settings></office:document-settings>')


def entry(name, deflate=True):
    """A zip entry of a fixed date, so that the fixtures come out the same every time."""
    info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
    return info


def package(name, content_xml, mimetype=SPREADSHEET, settings_xml=None, manifest=None):
    with zipfile.ZipFile(out(name), "w") as z:
        z.writestr(entry("mimetype", False), mimetype)
        z.writestr(entry("content.xml"), content_xml)
        if settings_xml is not None:
            z.writestr(entry("settings.xml"), settings_xml)
        z.writestr(entry("META-INF/manifest.xml"), manifest or (
            '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">'
            f'<manifest:file-entry manifest:full-path="/" manifest:media-type="{mimetype}"/>'
            '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
            '</manifest:manifest>'))


def table(name, rows, attrs=""):
    return f'<table:table table:name="{name}"{attrs}>{rows}</table:table>'


def cell(value_attrs="", text=None, extra=""):
    p = "" if text is None else f"<text:p>{text}</text:p>"
    return f'<table:table-cell {value_attrs}{extra}>{p}</table:table-cell>'


def row(cells, attrs=""):
    return f'<table:table-row{attrs}>{cells}</table:table-row>'


NUMBER_STYLES = (
    # 0.00 with a red negative section mapped the way LibreOffice writes it
    '<number:number-style style:name="N2P0"><number:number number:decimal-places="2" '
    'number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/>'
    '</number:number-style>'
    '<number:number-style style:name="N2"><number:text>-</number:text>'
    '<number:number number:decimal-places="2" number:min-decimal-places="2" '
    'number:min-integer-digits="1" number:grouping="true"/>'
    '<style:map style:condition="value()&gt;=0" style:apply-style-name="N2P0"/>'
    '</number:number-style>'
    '<number:percentage-style style:name="P1"><number:number number:decimal-places="1" '
    'number:min-decimal-places="1" number:min-integer-digits="1"/><number:text>%</number:text>'
    '</number:percentage-style>'
    '<number:currency-style style:name="C1"><number:currency-symbol>€</number:currency-symbol>'
    '<number:number number:decimal-places="2" number:min-decimal-places="2" '
    'number:min-integer-digits="1" number:grouping="true"/></number:currency-style>'
    '<number:date-style style:name="D1"><number:year number:style="long"/><number:text>-'
    '</number:text><number:month number:style="long"/><number:text>-</number:text>'
    '<number:day number:style="long"/></number:date-style>'
    '<number:date-style style:name="D2"><number:day-of-week number:style="long"/>'
    '<number:text>, </number:text><number:month number:textual="true" number:style="long"/>'
    '<number:text> </number:text><number:day/><number:text> </number:text><number:year '
    'number:style="long"/></number:date-style>'
    '<number:date-style style:name="DJ"><number:era number:style="long" '
    'number:calendar="gengou"/><number:year number:calendar="gengou"/><number:text>年'
    '</number:text><number:month/><number:text>月</number:text><number:day/>'
    '<number:text>日</number:text></number:date-style>'
    '<number:time-style style:name="T1" number:truncate-on-overflow="false"><number:hours/>'
    '<number:text>:</number:text><number:minutes number:style="long"/></number:time-style>'
    '<number:time-style style:name="T2"><number:hours/><number:text>:</number:text>'
    '<number:minutes number:style="long"/><number:text> </number:text><number:am-pm/>'
    '</number:time-style>'
    '<number:number-style style:name="F1"><number:fraction number:min-integer-digits="0" '
    'number:min-numerator-digits="1" number:min-denominator-digits="1"/></number:number-style>'
    '<number:number-style style:name="E1"><number:scientific-number number:decimal-places="2" '
    'number:min-integer-digits="1" number:min-exponent-digits="2"/></number:number-style>'
    '<number:boolean-style style:name="B1"><number:boolean/></number:boolean-style>'
)


def cell_styles(names):
    return "".join(f'<style:style style:name="ce{n}" style:family="table-cell" '
                   f'style:parent-style-name="Default" style:data-style-name="{n}"/>'
                   for n in names)


def hand_made():
    # Every value type, with the number styles of each.
    styles = NUMBER_STYLES + cell_styles(["N2", "P1", "C1", "D1", "D2", "DJ", "T1", "T2", "F1",
                                          "E1", "B1"])
    rows = "".join([
        row(cell('office:value-type="float" office:value="1234.5"', "1234.5")
            + cell('office:value-type="float" office:value="-1234.5"', "x", ' table:style-name="ceN2"')
            + cell('office:value-type="float" office:value="1234.5"', "x", ' table:style-name="ceN2"')),
        row(cell('office:value-type="percentage" office:value="0.125"', "x", ' table:style-name="ceP1"')
            + cell('office:value-type="currency" office:currency="EUR" office:value="3.5"', "x",
                   ' table:style-name="ceC1"')
            + cell('office:value-type="float" office:value="0.75"', "x", ' table:style-name="ceF1"')
            + cell('office:value-type="float" office:value="12345"', "x", ' table:style-name="ceE1"')),
        row(cell('office:value-type="date" office:date-value="2021-01-01"', "x", ' table:style-name="ceD1"')
            + cell('office:value-type="date" office:date-value="2024-02-29T18:00:00"', "x",
                   ' table:style-name="ceD2"')
            + cell('office:value-type="date" office:date-value="2021-01-01"', "x", ' table:style-name="ceDJ"')
            + cell('office:value-type="time" office:time-value="PT36H30M00S"', "x", ' table:style-name="ceT1"')
            + cell('office:value-type="time" office:time-value="PT13H05M00S"', "x", ' table:style-name="ceT2"')),
        row(cell('office:value-type="boolean" office:boolean-value="true"', "TRUE")
            + cell('office:value-type="boolean" office:boolean-value="false"', "FALSE", ' table:style-name="ceB1"')
            + cell('office:value-type="string"', 'a<text:s text:c="3"/>b<text:tab/>c')
            + cell('office:value-type="string"', 'line 1</text:p><text:p>line <text:span>2</text:span>'
                   '<text:line-break/>3')
            + cell('office:value-type="string" office:string-value="from the attribute"', "shown")),
        row(cell('table:formula="of:=1/0" office:value-type="float" office:value="0" '
                 'calcext:value-type="error"', "#DIV/0!")
            + cell('table:formula="of:=[.A1]*2"')
            + cell('office:value-type="string"', '<text:a xlink:href="http://x">link</text:a> '
                   'text<office:annotation><text:p>a note</text:p></office:annotation>')
            + cell('table:formula="of:=1+1" office:value-type="float" office:value="2"', "2")),
    ])
    package("types.ods", content(styles, table("Types", rows)))

    # Repeats: columns and rows repeated, a column's default style, the padding every writer
    # puts at a sheet's end.
    body = ('<table:table-column table:number-columns-repeated="2"/>'
            '<table:table-column table:default-cell-style-name="ceP1" '
            'table:number-columns-repeated="1024"/>'
            + row(cell('office:value-type="float" office:value="1"', "1",
                       ' table:number-columns-repeated="3"'))
            + row(cell("", None, ' table:number-columns-repeated="16384"'),
                  ' table:number-rows-repeated="3"')
            + row(cell("", None, ' table:number-columns-repeated="2"')
                  + cell('office:value-type="string"', "x", ' table:number-columns-repeated="2"'),
                  ' table:number-rows-repeated="2"')
            + row(cell("", None, ' table:number-columns-repeated="16384"'),
                  ' table:number-rows-repeated="1048570"'))
    package("repeats.ods", content(NUMBER_STYLES + cell_styles(["P1"]), table("Repeats", body)))

    # Spans: a merged range and the cells it covers, which keep a value that is not shown.
    body = (row(cell('office:value-type="string"', "wide", ' table:number-columns-spanned="2" '
                     'table:number-rows-spanned="2"')
                + '<table:covered-table-cell office:value-type="string"><text:p>hidden</text:p>'
                  '</table:covered-table-cell>'
                + cell('office:value-type="float" office:value="3"', "3"))
            + row('<table:covered-table-cell table:number-columns-repeated="2"/>'
                  + cell('office:value-type="float" office:value="4"', "4")))
    package("spans.ods", content("", table("Spans", body)))

    # Hidden tables (by attribute and by table style) and the active table from settings.xml.
    styles = ('<style:style style:name="ta1" style:family="table"><style:table-properties '
              'table:display="true"/></style:style>'
              '<style:style style:name="ta2" style:family="table"><style:table-properties '
              'table:display="false" style:display="false"/></style:style>')
    one = row(cell('office:value-type="string"', "{}"))
    body = (table("First", one.format("first"), ' table:style-name="ta1"')
            + table("Styled hidden", one.format("second"), ' table:style-name="ta2"')
            + table("Third", one.format("third"))
            + table("Attribute hidden", one.format("fourth"), ' table:display="false"'))
    package("hidden.ods", content(styles, body), settings_xml=settings("Third"))

    # A comment in the body: the first reading's skim of the tags gives up and expat reads it;
    # a name with references.
    body = table("A &amp; B", "<!-- a comment -->" + row(cell('office:value-type="string"', "x")))
    package("comment.ods", content("", body))

    # A template is read like the spreadsheet it makes.
    package("template.ots", content("", table("T", one.format("template"))),
            mimetype=SPREADSHEET + "-template")

    # The null date of a workbook counting from 1904.
    calc = '<table:calculation-settings><table:null-date table:date-value="1904-01-01"/></table:calculation-settings>'
    body = row(cell('office:value-type="float" office:value="0"', "x", ' table:style-name="ceD1"')
               + cell('office:value-type="date" office:date-value="2021-01-01"', "x", ' table:style-name="ceD1"'))
    package("nulldate1904.ods", content(NUMBER_STYLES + cell_styles(["D1"]), table("N", body), calc))

    # Encrypted: the manifest says how content.xml was encrypted.
    package("encrypted.ods", content("", table("E", one.format("secret"))), manifest=(
        '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">'
        f'<manifest:file-entry manifest:full-path="/" manifest:media-type="{SPREADSHEET}"/>'
        '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml">'
        '<manifest:encryption-data manifest:checksum-type="SHA1/1K" manifest:checksum="AAAA">'
        '<manifest:algorithm manifest:algorithm-name="Blowfish CFB" manifest:initialisation-vector="AAAA"/>'
        '</manifest:encryption-data></manifest:file-entry></manifest:manifest>'))

    # A cell with a value repeated over the whole sheet: the text's bound stops it.
    body = row(cell('office:value-type="float" office:value="7"', "7",
                    ' table:number-columns-repeated="16384"'),
               ' table:number-rows-repeated="1048576"')
    package("everywhere.ods", content("", table("Everywhere", body)))

    # Spans nested far deeper than any writer nests them.
    deep = "<text:span>" * 5000 + "deep" + "</text:span>" * 5000
    package("deep.ods", content("", table("Deep", row(cell('office:value-type="string"', deep)))))

    # An element with more attributes than any writer puts on one.
    many = " ".join(f'a{i}="{i}"' for i in range(1000))
    package("attributes.ods", content("", table("A", row(
        f'<table:table-cell office:value-type="float" office:value="1" {many}/>'))))

    # A text document is not a spreadsheet.
    with zipfile.ZipFile(out("text.odt"), "w") as z:
        z.writestr(entry("mimetype", False), "application/vnd.oasis.opendocument.text")
        z.writestr(entry("content.xml"), f'<office:document-content {NS}><office:body><office:text/>'
                                  '</office:body></office:document-content>')

    # Flat: the whole document in one file, prefixes other than the usual ones.
    flat = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<office:document {NS} xmlns:t="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
            f'office:version="1.3" office:mimetype="{SPREADSHEET}">'
            + settings("Second").split("\n", 1)[1].replace("office:document-settings", "x-drop")
              .replace(f"<x-drop {NS}>", "").replace("</x-drop>", "")
            + f'<office:styles>{NUMBER_STYLES}</office:styles>'
            f'<office:automatic-styles>{cell_styles(["N2", "D1"])}</office:automatic-styles>'
            '<office:body><office:spreadsheet>'
            '<t:table t:name="First"><t:table-row><t:table-cell office:value-type="string">'
            '<text:p>flat</text:p></t:table-cell></t:table-row></t:table>'
            '<t:table t:name="Second"><t:table-row><t:table-cell office:value-type="float" '
            'office:value="-2" t:style-name="ceN2"><text:p>-2.00</text:p></t:table-cell>'
            '<t:table-cell office:value-type="date" office:date-value="1999-12-31" '
            't:style-name="ceD1"/></t:table-row></t:table>'
            '</office:spreadsheet></office:body></office:document>')
    with open(out("flat.fods"), "w", encoding="utf-8") as f:
        f.write(flat)


def pairs():
    """The same workbook as .xlsx and as LibreOffice's .ods of it."""
    import xlsxwriter
    wb = xlsxwriter.Workbook(out("pairs.xlsx"))
    wb.set_properties({"created": __import__("datetime").datetime(2020, 1, 1)})
    ws = wb.add_worksheet("Values")
    formats = ["0.00", "#,##0", "0%", "0.00E+00", "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss",
               "h:mm AM/PM", "[h]:mm", "# ?/?", "#,##0.00;[Red]-#,##0.00", "$#,##0.00", "@",
               "mmm d, yyyy", "dddd", "0.0%"]
    values = [1234.5678, -0.5, 0, 44197.75, 100.5, 0.001234]
    for c, code in enumerate(formats):
        fmt = wb.add_format({"num_format": code})
        ws.write_string(0, c, code)
        for r, v in enumerate(values):
            ws.write_number(r + 1, c, v, fmt)
    ws.write_string(8, 0, "text with\na line break")
    ws.write_boolean(8, 1, True)
    ws.write_boolean(8, 2, False)
    ws.merge_range(9, 0, 10, 2, "merged")
    ws.write_string(12, 4, "far")
    hidden = wb.add_worksheet("Hidden")
    hidden.write_string(0, 0, "not shown")
    hidden.hide()
    third = wb.add_worksheet("Third")
    third.write_number(0, 0, 3)
    third.write_string(2, 1, "third")
    third.activate()
    wb.close()

    soffice = shutil.which("soffice")
    if soffice is None:
        print("no LibreOffice: pairs.ods and pairs.lo.txt not made", file=sys.stderr)
        return
    profile = tempfile.mkdtemp()
    work = tempfile.mkdtemp()
    base = [soffice, f"-env:UserInstallation=file://{profile}", "--headless"]
    subprocess.run(base + ["--convert-to", "ods", "--outdir", OUT, out("pairs.xlsx")],
                   check=True, capture_output=True)
    # The first sheet's text as shown, tab-delimited, UTF-8.
    subprocess.run(base + ["--convert-to",
                           'csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,true,false',
                           "--outdir", work, out("pairs.ods")], check=True, capture_output=True)
    text = open(os.path.join(work, "pairs.csv"), encoding="utf-8").read().replace("\r\n", "\n")
    with open(out("pairs.lo.txt"), "w", encoding="utf-8") as f:
        f.write(text)
    shutil.rmtree(profile, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    hand_made()
    pairs()


if __name__ == "__main__":
    main()
