#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses the installed copy as a user would: it
# must convert a workbook on its own, and what a desktop needs must be in place and valid.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || {
  cat "$tmp/install.log" >&2
  fail "cmake --install"
}

# Every installed file, and the tool that checks it ("-" for none).
while read -r file check; do
  [[ -f $prefix/$file ]] || fail "not installed: $file"
  case $check in
    exe) [[ -x $prefix/$file ]] || fail "not executable: $file" ;;
    desktop) desktop-file-validate "$prefix/$file" || fail "invalid desktop entry" ;;
    man) [[ -z $(groff -t -man -ww -z "$prefix/$file" 2>&1) ]] || fail "groff warns on $file" ;;
    xml) xmllint --noout "$prefix/$file" || fail "malformed $file" ;;
    html) grep -q '<h2 id="settings">' "$prefix/$file" || fail "no settings section in $file" ;;
  esac
done <<'LIST'
bin/tabulix exe
bin/tabulix-sheets exe
share/doc/tabulix/tabulix.html html
share/man/man1/tabulix.1 man
share/applications/tabulix.desktop desktop
share/icons/hicolor/scalable/apps/tabulix.svg xml
share/mime/packages/tabulix.xml xml
LIST

# The install rebuilt the MIME cache, so the project files have their type.
grep -q 'application/x-tabulix-project:\*\.batch-morvel' "$prefix/share/mime/globs2" ||
  fail "the MIME cache does not know *.batch-morvel"

# The installed program converts a workbook, and writes what the installed tool prints.
in=$tmp/in
out=$tmp/out
mkdir -p "$in"
book=readxl-geometry-xlsx.xlsx
cp "$source/samples/$book" "$in/"
"$prefix/bin/tabulix" "-P:Source=$in/*.xls?,Target=$out,PureConsole=1,LogFile=$tmp/run.log" \
  </dev/null || fail "the installed program failed"
printf 'Success => %s => %s\r\n' "$in/$book" "$out/${book%.*}.txt" | cmp -s - "$tmp/run.log" ||
  fail "unexpected log: $(cat "$tmp/run.log")"
"$prefix/bin/tabulix-sheets" "$in/$book" --all >"$tmp/tool.txt" || fail "the installed tool failed"
cmp -s "$tmp/tool.txt" "$out/${book%.*}.txt" || fail "the program and the tool write different text"
[[ -s $tmp/tool.txt ]] || fail "empty text"
echo "installed into $prefix: files, desktop entry, MIME type, manual page and a conversion are right"
