// Writes the .xlsb/.xlsx pairs of fixtures/pairs with the SheetJS "xlsx" package from the npm
// registry (0.18.5): the same workbook in both formats, so that the engine must write the same
// text for both. Not needed to run the tests; run it again only to change the fixtures:
//   npm install --prefix /tmp/sheetjs xlsx@0.18.5
//   NODE_PATH=/tmp/sheetjs/node_modules node tests/sheets/xlsb/make_fixtures.js
const path = require("path");
const XLSX = require("xlsx");

const out = path.join(__dirname, "fixtures", "pairs");

function save(stem, wb, options = {}) {
  for (const bookType of ["xlsx", "xlsb"]) {
    XLSX.writeFile(wb, path.join(out, `${stem}.${bookType}`), { bookType, compression: true, ...options });
  }
}

function sheet(cells, extra = {}) {
  const ws = { ...extra };
  let lastRow = 0, lastCol = 0;
  for (const [ref, cell] of Object.entries(cells)) {
    ws[ref] = cell;
    const { r, c } = XLSX.utils.decode_cell(ref);
    lastRow = Math.max(lastRow, r);
    lastCol = Math.max(lastCol, c);
  }
  ws["!ref"] = XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: lastRow, c: lastCol } });
  return ws;
}

// Every kind of value: numbers SheetJS stores as RK (small integers, hundredths) and as doubles,
// text of several scripts and with the characters the text must quote, Booleans, errors and
// formulas with their cached results; shared strings in one file and inline in the other.
{
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, sheet({
    A1: { t: "n", v: 1 }, B1: { t: "n", v: -7 }, C1: { t: "n", v: 12.34 }, D1: { t: "n", v: 536870911 },
    E1: { t: "n", v: 536870912 }, F1: { t: "n", v: 0.1 }, G1: { t: "n", v: 1e-7 }, H1: { t: "n", v: 1.5e300 },
    I1: { t: "n", v: 123456789012345680 }, J1: { t: "n", v: -0.000012345 },
    A2: { t: "s", v: "plain" }, B2: { t: "s", v: "café Ελλάδα 日本語 😀" }, C2: { t: "s", v: "tab\there" },
    D2: { t: "s", v: 'say "hi"' }, E2: { t: "s", v: "two\nlines" }, F2: { t: "s", v: "" }, G2: { t: "s", v: " lead and trail " },
    A3: { t: "b", v: true }, B3: { t: "b", v: false },
    C3: { t: "e", v: 0x07 }, D3: { t: "e", v: 0x2A }, E3: { t: "e", v: 0x0F }, F3: { t: "e", v: 0x17 },
    A4: { t: "n", v: 3, f: "1+2" }, B4: { t: "s", v: "ab", f: "\"a\"&\"b\"" }, C4: { t: "b", v: true, f: "1=1" },
    D4: { t: "e", v: 0x07, f: "1/0" },
    A6: { t: "s", v: "after an empty row" }, L6: { t: "n", v: 12 },
  }), "Values");
  save("types", wb, { bookSST: true });
  save("types-inline", wb, { bookSST: false });
}

// Number formats: built-in and custom, dates and times.
{
  const wb = XLSX.utils.book_new();
  const cells = {};
  const formats = ["0.00", "#,##0", "#,##0.00", "0%", "0.00E+00", "yyyy-mm-dd", "m/d/yyyy h:mm",
    "h:mm:ss", "[h]:mm", "d-mmm-yy", "# ?/?", "$#,##0.00_);($#,##0.00)", "@", "0.000;[Red]-0.000", "General"];
  const values = [1234.5678, -0.5, 44197.75, 0, 1];
  formats.forEach((z, r) => {
    cells[XLSX.utils.encode_cell({ r, c: 0 })] = { t: "s", v: z };
    values.forEach((v, i) => { cells[XLSX.utils.encode_cell({ r, c: i + 1 })] = { t: "n", v, z }; });
  });
  XLSX.utils.book_append_sheet(wb, sheet(cells), "Formats");
  // SheetJS leaves the 1904 date system out of the .xlsb it writes, so there is no 1904 pair:
  // the reader's tests build one, and a real one is among the samples.
  save("formats", wb);
}

// Several sheets, hidden and very hidden ones among them.
{
  const wb = XLSX.utils.book_new();
  ["First", "Hidden", "Third", "VeryHidden", "Last"].forEach((name, i) => {
    XLSX.utils.book_append_sheet(wb, sheet({ A1: { t: "s", v: name }, B2: { t: "n", v: i + 1 } }), name);
  });
  wb.Workbook = { Sheets: [{ Hidden: 0 }, { Hidden: 1 }, { Hidden: 0 }, { Hidden: 2 }, { Hidden: 0 }] };
  save("sheets", wb);
}

// Merged ranges, whose cells other than the first are not shown.
{
  const wb = XLSX.utils.book_new();
  const cells = {};
  for (let r = 0; r < 6; ++r) {
    for (let c = 0; c < 5; ++c) {
      cells[XLSX.utils.encode_cell({ r, c })] = { t: "n", v: r * 10 + c };
    }
  }
  XLSX.utils.book_append_sheet(wb, sheet(cells, {
    "!merges": [{ s: { r: 0, c: 0 }, e: { r: 1, c: 1 } }, { s: { r: 3, c: 2 }, e: { r: 5, c: 4 } }],
  }), "Merges");
  save("merges", wb);
}
