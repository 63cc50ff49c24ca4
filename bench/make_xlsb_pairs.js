// Writes the .xlsb benchmark corpus: each workbook twice, as .xlsb and as .xlsx, by the SheetJS
// "xlsx" package (bench/convert/package.json; bench/sheets/run.sh installs it), so that the two
// readers are timed on the same data written by the same hand.
//   node bench/make_xlsb_pairs.js [OUT] [SMALL] [LARGE_ROWS]
// OUT defaults to bench/corpus/xlsb: OUT/small/book-NNN.{xlsb,xlsx} (SMALL workbooks, default
// 100, of 200 rows x 12 columns) and OUT/large/large.{xlsb,xlsx} (LARGE_ROWS rows, default
// 100,000, x 15 columns). Seeded: the same cells every time.
const fs = require("fs");
const path = require("path");
const XLSX = require(path.join(__dirname, "convert", "node_modules", "xlsx"));

const out = process.argv[2] || path.join(__dirname, "corpus", "xlsb");
const small = Number(process.argv[3] || 100);
const largeRows = Number(process.argv[4] || 100000);

let seed = 4;
function random() {
  // xorshift32: the same sequence on every machine
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed / 4294967296;
}
const WORDS = ["alpha", "beta", "gamma", "delta", "North", "South", "Widget", "Gadget", "open",
  "closed", "pending", "Zürich", "Kraków", "São Paulo", "東京", "Ελλάδα", "red", "green", "n/a"];
const pool = Array.from({ length: 500 }, (_, i) =>
  `${WORDS[Math.floor(random() * WORDS.length)]} ${WORDS[Math.floor(random() * WORDS.length)]}` +
  (i % 3 ? "" : ` #${i}`));

// One cell of column c: the columns cycle through the kinds of cells workbooks hold.
function cell(r, c) {
  switch (c % 8) {
    case 0: return { t: "n", v: r + 1 };
    case 1: return { t: "s", v: pool[Math.floor(random() * pool.length)] };
    case 2: return { t: "n", v: Math.round(random() * 1e8) / 100, z: "#,##0.00" };
    case 3: return { t: "n", v: Math.round(random() * 1000) / 1000, z: "0.0%" };
    case 4: return { t: "n", v: 40000 + Math.floor(random() * 5000), z: "m/d/yyyy" };
    case 5: return { t: "n", v: 40000 + random() * 5000, z: "yyyy-mm-dd hh:mm:ss" };
    case 6: return { t: "b", v: random() < 0.5 };
    default: {
      const v = Math.floor(random() * 1000);
      return { t: "n", v: v * 2, f: `${v}*2` };
    }
  }
}

function workbook(rows, cols) {
  const ws = {};
  for (let c = 0; c < cols; ++c) {
    ws[XLSX.utils.encode_cell({ r: 0, c })] = { t: "s", v: `column ${c + 1}` };
  }
  for (let r = 1; r < rows; ++r) {
    for (let c = 0; c < cols; ++c) {
      if (random() < 0.03) continue; // a few empty cells
      ws[XLSX.utils.encode_cell({ r, c })] = cell(r, c);
    }
  }
  ws["!ref"] = XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: rows - 1, c: cols - 1 } });
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, ws, "Data");
  return wb;
}

function save(wb, stem) {
  for (const bookType of ["xlsx", "xlsb"]) {
    XLSX.writeFile(wb, `${stem}.${bookType}`, { bookType, bookSST: true, compression: true });
  }
}

fs.mkdirSync(path.join(out, "small"), { recursive: true });
for (let i = 0; i < small; ++i) {
  save(workbook(200, 12), path.join(out, "small", `book-${String(i + 1).padStart(3, "0")}`));
}
if (largeRows > 0) {
  fs.mkdirSync(path.join(out, "large"), { recursive: true });
  save(workbook(largeRows, 15), path.join(out, "large", "large"));
}
