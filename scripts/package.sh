#!/usr/bin/env bash
# Makes the Debian package of the program, tabulix_VERSION_ARCH.deb, in the top folder of the
# clone: installs what the build needs (scripts/setup.sh --build), builds the program for the
# prefix /usr in a folder of its own (build-deb/, or $BUILD_DIR) with Debian's compiler flags,
# and packs what `cmake --install` installs with CPack. Where lintian is installed, it checks
# the package and fails on an error.
#   scripts/package.sh [--no-setup]     then: sudo apt install ./tabulix_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${1:-}" != "--no-setup" ]]; then
  scripts/setup.sh --build
fi
build=${BUILD_DIR:-build-deb}

# The optimisation and hardening flags of Debian's packages, all the hardening there is
# included. They are given to CMake each time, so a second run builds with the same ones. A
# warning that a newer compiler finds must not stop a user's package build, so warnings stay
# warnings here.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  -DTABULIX_TESTS=OFF -DTABULIX_BENCH=OFF -DTABULIX_WERROR=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

rm -f "$build"/tabulix_*.deb
(cd "$build" && cpack -G DEB >cpack.log) || {
  cat "$build/cpack.log" >&2
  exit 1
}
debs=("$build"/tabulix_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || {
  echo "package.sh: cpack made no tabulix_*.deb in $build" >&2
  exit 1
}
deb=$(basename "${debs[0]}")
mv "${debs[0]}" "./$deb"

if command -v lintian >/dev/null; then
  # --fail-on error: warnings are shown, only errors fail the run.
  lintian --fail-on error --info "./$deb"
fi
echo "Made $PWD/$deb"
dpkg-deb --field "./$deb" Package Version Architecture Depends Recommends
