#!/usr/bin/env bash
# Takes docs/window.png: the window under Xvfb with a project over a copy of samples/ (its
# sub-folders included, so the damaged workbook gives a failed row), after the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake --build "$build" -j 2 --target tabulix-bench-window >/dev/null
# Short neutral paths in the picture rather than this checkout's.
work=/tmp/tabulix-screenshot
rm -rf "$work"
mkdir -p "$work"
cp -r samples "$work/samples"
rm -rf "$work/samples/expected"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tabulix-bench-window" shot docs/window.png \
  "Source=$work/samples/*.xls?;Subdir=True;Target=$work/out/"
rm -rf "$work"
echo "docs/window.png written"
