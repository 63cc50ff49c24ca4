#!/usr/bin/env bash
# The calculation engine against LibreOffice on a workbook of formulas without stored values:
# bench/calc/run.sh BUILD_DIR [--rows N] [--runs N] [--criteria]
# (--criteria: two more columns of COUNTIFS and SUMIFS with a comparison among their criteria)
# The workbook (bench/corpus/calc/, not in git) is made on first use by make_workbook.py. Both
# convert it to tab-separated text with every formula calculated; the figures are the wall
# time and the peak memory (maximum resident set) of each, the best of --runs runs (default 3),
# and the engine's peak memory per cell held.
set -euo pipefail
build=$1
shift
rows=100000
runs=3
variant=
while (($# > 0)); do
  case $1 in
  --rows) rows=$2; shift 2 ;;
  --runs) runs=$2; shift 2 ;;
  --criteria) variant=criteria; shift ;;
  *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/../.."
cmake --build "$build" -j 2 --target tabulix-sheets >/dev/null
corpus=bench/corpus/calc
mkdir -p "$corpus"
book=$corpus/formulas${variant:+-$variant}-$rows.xlsx
if [[ ! -f $book ]]; then
  echo "making $book ..."
  /usr/bin/python3 bench/calc/make_workbook.py "$book" "$rows" $variant
fi
columns=$([[ -n $variant ]] && echo 12 || echo 10)
cells=$(( (rows + 1) * (columns + 3) ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# best wall time and its peak memory over the runs: prints "SECONDS KB"
best() {
  local out=$1
  shift
  local best_s="" best_kb=""
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$out" 2>/dev/null || true
    read -r s kb < <(tail -n 1 "$work/time")
    if [[ -z $best_s ]] || awk -v a="$s" -v b="$best_s" 'BEGIN{exit !(a<b)}'; then
      best_s=$s
      best_kb=$kb
    fi
  done
  echo "$best_s $best_kb"
}

read -r ours_s ours_kb < <(best "$work/ours.txt" "$build/tabulix-sheets" "$book" --recalc 1)
echo "-- $rows rows x $columns formula columns ($cells cells), no stored values"
printf '%-34s %9s %10s\n' "" "seconds" "peak MiB"
printf '%-34s %9.2f %10.1f\n' "tabulix-sheets (Recalc=1)" "$ours_s" "$(awk -v k="$ours_kb" 'BEGIN{print k/1024}')"
echo "engine peak memory per cell held: $(awk -v k="$ours_kb" -v c="$cells" 'BEGIN{printf "%.0f", k*1024/c}') bytes"

if command -v soffice >/dev/null; then
  profile=$work/profile
  mkdir -p "$profile/user"
  cat >"$profile/user/registrymodifications.xcu" <<'XCU'
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item></oor:items>
XCU
  # a first start makes the profile, which is not what is measured
  soffice "-env:UserInstallation=file://$profile" --headless --convert-to csv --outdir "$work" /dev/null >/dev/null 2>&1 || true
  read -r lo_s lo_kb < <(best "$work/lo.log" timeout "${LO_TIMEOUT:-1800}" soffice "-env:UserInstallation=file://$profile" --headless \
    --convert-to 'csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,true,false' --outdir "$work" "$book")
  printf '%-34s %9.2f %10.1f\n' "LibreOffice (recalculation forced)" "$lo_s" "$(awk -v k="$lo_kb" 'BEGIN{print k/1024}')"
  echo "LibreOffice / tabulix: time $(awk -v a="$lo_s" -v b="$ours_s" 'BEGIN{printf "%.1f", a/b}')x, memory $(awk -v a="$lo_kb" -v b="$ours_kb" 'BEGIN{printf "%.1f", a/b}')x"
  lo_csv=$work/$(basename "$book" .xlsx).csv
  if [[ -f $lo_csv ]]; then
    differ=$(paste -d '\n' <(tr -d '\r' <"$lo_csv") "$work/ours.txt" | awk 'NR%2==1{a=$0;next}{if(a!=$0)n++}END{print n+0}')
    echo "lines whose text differs between the two: $differ of $((rows + 1))"
  fi
else
  echo "LibreOffice: not installed (scripts/setup.sh --bench installs it)"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
