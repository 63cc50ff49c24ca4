#!/usr/bin/env bash
# OpenDocument against .xlsx of the same data: bench/ods/run.sh BUILD_DIR [--runs N] [--rows N]
#
# The .xlsx is written by bench/make_corpus.py's cell mix (100,000 rows x 15 columns by default)
# and LibreOffice converts it to .ods (bench/corpus/ods/, not in git, made on first use). Each is
# converted by tabulix-sheets (open, active sheet as text) in a process of its own, the two
# taking turns; the best wall and processor time of N runs (default 5) and the peak resident
# memory count. Both texts must be the same first: a reader that skips cells is not timed.
set -euo pipefail
build=$1
shift
runs=5
rows=100000
while (($# > 0)); do
  case $1 in
  --runs) runs=$2; shift 2 ;;
  --rows) rows=$2; shift 2 ;;
  *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/../.."
cmake --build "$build" -j 2 --target tabulix-sheets >/dev/null
dir=bench/corpus/ods
if [[ ! -f $dir/large-$rows.ods ]]; then
  command -v soffice >/dev/null || { echo "-- .ods: skipped (no LibreOffice)"; exit 0; }
  echo "making the pair (bench/ods/make_pair.py, LibreOffice) ..."
  /usr/bin/python3 bench/ods/make_pair.py "$dir" "$rows"
fi
tool=$build/tabulix-sheets
out=$(mktemp -d /tmp/tabulix-bench-ods-XXXXXX)
trap 'rm -rf "$out"' EXIT
"$tool" "$dir/large-$rows.xlsx" >"$out/x.txt"
"$tool" "$dir/large-$rows.ods" >"$out/o.txt"
if ! cmp -s "$out/x.txt" "$out/o.txt"; then
  echo "the .ods and the .xlsx give different text: not timed" >&2
  diff "$out/x.txt" "$out/o.txt" | head -5 >&2
  exit 1
fi
declare -A wall cpu rss
for kind in xlsx ods; do wall[$kind]=1e9; cpu[$kind]=1e9; rss[$kind]=0; done
for ((run = 0; run < runs; ++run)); do
  for kind in xlsx ods; do
    /usr/bin/time -f "%e %U %S %M" -o "$out/t" "$tool" "$dir/large-$rows.$kind" >/dev/null
    read -r e u s m <"$out/t"
    wall[$kind]=$(awk -v a="${wall[$kind]}" -v b="$e" 'BEGIN { print (b < a) ? b : a }')
    cpu[$kind]=$(awk -v a="${cpu[$kind]}" -v b="$u" -v c="$s" 'BEGIN { print (b + c < a) ? b + c : a }')
    ((m > rss[$kind])) && rss[$kind]=$m
  done
done
echo "-- one workbook of $rows rows x 15 columns: $(stat -c %s "$dir/large-$rows.xlsx") bytes of .xlsx, $(stat -c %s "$dir/large-$rows.ods") of .ods"
for kind in xlsx ods; do
  printf '.%-4s best of %d: wall %.2f s, cpu %.2f s, peak memory %.1f MB\n' "$kind" "$runs" \
    "${wall[$kind]}" "${cpu[$kind]}" "$(awk -v k="${rss[$kind]}" 'BEGIN { print k / 1024 }')"
done
awk -v w1="${wall[xlsx]}" -v w2="${wall[ods]}" -v c1="${cpu[xlsx]}" -v c2="${cpu[ods]}" \
  'BEGIN { printf ".ods / .xlsx: wall %.2f, cpu %.2f\n", w2 / w1, c2 / c1 }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
