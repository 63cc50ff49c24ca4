#!/usr/bin/env bash
# The window benchmark: bench/window/run.sh BUILD_DIR
# 1. Search of the listing benchmark's tree (100,000 files) in the window: time until every row
#    is shown, longest event-loop pause (offscreen platform).
# 2. A window run and a console run of the 300 small workbooks of bench/corpus/small.
set -euo pipefail
build=$1
shift
cd "$(dirname "$0")/../.."
cmake --build "$build" -j 2 --target tabulix-bench-window tabulix-bench-listing tabulix >/dev/null
tree=/tmp/tabulix-bench-listing
if [[ ! -f $tree/.layout ]]; then
  "$build/tabulix-bench-listing" --dir "$tree" --runs 1 >/dev/null
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/tabulix-bench-window" listing --dir "$tree"
if [[ ! -d bench/corpus/small ]]; then
  echo "making the corpus (bench/make_corpus.py) ..."
  /usr/bin/python3 bench/make_corpus.py
fi
"$build/tabulix-bench-window" run --source "$PWD/bench/corpus/small" --exe "$PWD/$build/tabulix" "$@"
