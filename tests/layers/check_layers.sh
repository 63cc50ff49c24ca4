#!/usr/bin/env bash
# Each layer of src/ may include its own headers and those of the layers below it, never one
# above: the libraries link one way, and an include upward would tie them into a cycle that
# only the header-only parts could hide. Prints every include that breaks the rule.
set -euo pipefail
src=${1:?usage: check_layers.sh SRC_DIR}

# layer: the folders its files may include from
declare -A allowed=(
  [base]="base"
  [platform]="base platform"
  [sheets]="base sheets"
  [batch]="base platform batch"
  [server]="base platform sheets server"
  [convert]="base platform sheets batch server convert"
  [core]="base platform sheets batch server convert core"
  [ui]="base platform sheets batch server convert core ui"
)

status=0
for layer in "${!allowed[@]}"; do
  [[ -d "$src/$layer" ]] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
    [[ "$target" == "$text" ]] && continue # an include of the file's own folder
    if [[ -d "$src/$target" && " ${allowed[$layer]} " != *" $target "* ]]; then
      echo "$file:$line: the $layer layer includes from $target: $text"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src/$layer" \
             --include='*.h' --include='*.cpp' || true)
done
if [[ $status -eq 0 ]]; then
  echo "layers: every include points down"
fi
exit $status
