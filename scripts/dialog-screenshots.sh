#!/usr/bin/env bash
# Redraws docs/options.png and docs/about.png from the built program's dialogs on a virtual X
# display. Run after scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake --build "$build" --target dialog_screenshots -j2 >/dev/null
xvfb-run -a -s "-screen 0 1024x768x24" "$build/dialog_screenshots" docs
echo "docs/options.png, docs/about.png"
