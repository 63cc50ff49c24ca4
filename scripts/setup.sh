#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and demo. Quick when all of
# them are there already. With --bench it also installs the peers the benchmarks compare with;
# with --build only what building the program and its Debian package needs (scripts/package.sh,
# deploy/Containerfile).
set -euo pipefail

packages=(
  build-essential cmake pkg-config git file
  qt6-base-dev qt6-svg-dev libgl-dev libxcb1-dev
  libzip-dev libexpat1-dev libgsf-1-dev libpcre2-dev nettle-dev
  cmark-gfm
)
if [[ "${1:-}" != "--build" ]]; then
  packages+=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    python3 python3-xlsxwriter python3-openpyxl
    xvfb xauth
    groff-base desktop-file-utils shared-mime-info libxml2-utils xdg-utils appstream
  )
fi
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libreoffice-calc-nogui gnumeric xlsx2csv python3-csvkit csvkit nodejs time hyperfine)
  # A Node.js from elsewhere (NodeSource, nvm) brings its own npm, and Debian's npm package
  # conflicts with it: ask for npm only when there is no npm command at all.
  if ! command -v npm >/dev/null 2>&1; then
    packages+=(npm)
  fi
  # LibreOffice driven from Python: the .xls fixture script saves encrypted workbooks with it.
  packages+=(python3-uno)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if [[ $(id -u) != 0 ]]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
