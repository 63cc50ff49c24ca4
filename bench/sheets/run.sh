#!/usr/bin/env bash
# The engine against its floor on the benchmark corpus: bench/sheets/run.sh BUILD_DIR [--runs N]
# The corpus (bench/corpus/, seeded, not in git) is made on first use by bench/make_corpus.py.
set -euo pipefail
build=$1
shift
cd "$(dirname "$0")/../.."
cmake --build "$build" -j 2 --target tabulix-bench-sheets tabulix-bench-floor tabulix-bench-xlsb >/dev/null
if [[ ! -d bench/corpus/small || ! -f bench/corpus/large/large.xlsx ]]; then
  echo "making the corpus (bench/make_corpus.py) ..."
  /usr/bin/python3 bench/make_corpus.py
fi
echo "-- 300 small workbooks (200 rows x 12 columns), one after the other"
"$build/tabulix-bench-sheets" "$@" bench/corpus/small
echo "-- one large workbook (300,000 rows x 15 columns)"
"$build/tabulix-bench-sheets" "$@" bench/corpus/large/large.xlsx
# .xlsb against .xlsx of the same data, both written by SheetJS (bench/make_xlsb_pairs.js).
if [[ ! -f bench/corpus/xlsb/large/large.xlsb ]] && command -v node >/dev/null; then
  if [[ ! -f bench/convert/node_modules/xlsx/package.json ]]; then
    (cd bench/convert && npm install --no-audit --no-fund --silent) || echo "npm install failed" >&2
  fi
  echo "making the .xlsb pairs (bench/make_xlsb_pairs.js) ..."
  node bench/make_xlsb_pairs.js || echo "making the .xlsb pairs failed" >&2
fi
if [[ -f bench/corpus/xlsb/large/large.xlsb ]]; then
  echo "-- 100 small .xlsb workbooks (200 rows x 12 columns) against their .xlsx"
  "$build/tabulix-bench-xlsb" "$@" bench/corpus/xlsb/small
  echo "-- one large .xlsb workbook (100,000 rows x 15 columns) against its .xlsx"
  "$build/tabulix-bench-xlsb" "$@" bench/corpus/xlsb/large/large.xlsb
else
  echo "-- .xlsb: skipped (no node to make the pairs with)"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
