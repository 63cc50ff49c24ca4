#!/usr/bin/env bash
# Builds the console converter's image from deploy/Containerfile and uses it as a cluster does:
# its entry point, its non-root user and work folder, `--version`, and a console conversion of
# the bundled samples in a /data mounted from here. The build compiles the program, so this
# takes as long as a build; it is not part of scripts/test.sh.
#   scripts/test-image.sh [podman | docker | buildah] [--no-build]
# The tool is the first one installed unless named; --no-build tests the image built before.
# buildah builds and runs with its chroot isolation, for machines where containers cannot be
# started (inside another container).
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
tool=""
build=1
for arg in "$@"; do
  case $arg in
    --no-build) build="" ;;
    *) tool=$arg ;;
  esac
done
if [[ -z $tool ]]; then
  for t in podman docker buildah; do
    if command -v "$t" >/dev/null; then
      tool=$t
      break
    fi
  done
fi
[[ -n $tool ]] || fail "no podman, docker or buildah"
version=$(sed -n 's/^project(Tabulix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
image=localhost/tabulix:$version

tmp=$(mktemp -d)
container=""
cleanup() {
  if [[ -n $container ]]; then buildah rm "$container" >/dev/null; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

if [[ $tool == buildah ]]; then
  if [[ -n $build ]]; then
    buildah bud --isolation chroot --layers -f deploy/Containerfile -t "$image" . ||
      fail "the image build"
  fi
  container=$(buildah from "$image")
  config() { buildah inspect --type image --format "{{.OCIv1.Config.$1}}" "$image"; }
  # buildah run does not use the entry point, so the tests name it: it is checked below.
  run() { buildah run --isolation chroot -v "$tmp/data:/data" "$container" tabulix "$@"; }
else
  if [[ -n $build ]]; then
    "$tool" build -f deploy/Containerfile -t "$image" . || fail "the image build"
  fi
  config() { "$tool" image inspect --format "{{.Config.$1}}" "$image"; }
  run() { "$tool" run --rm -v "$tmp/data:/data" "$image" "$@"; }
fi

entrypoint=$(config Entrypoint)
user=$(config User)
workdir=$(config WorkingDir)
[[ $entrypoint == '[tabulix]' ]] || fail "entry point: $entrypoint"
[[ $user == 10001:10001 ]] || fail "user: $user"
[[ $workdir == /data ]] || fail "work folder: $workdir"

mkdir -p "$tmp/data/in"
cp samples/*.xls samples/*.xlsx "$tmp/data/in/"
chmod -R a+rwX "$tmp/data"
[[ $(run --version) == "Tabulix Converter $version" ]] || fail "--version: $(run --version)"
run "-P:Source=/data/in/*.xls?,Target=/data/out,PureConsole=1,LogFile=/data/run.log" </dev/null ||
  fail "the console conversion"
books=$(ls "$tmp/data/in" | wc -l)
[[ $(grep -c '^Success => /data/in/' "$tmp/data/run.log") == "$books" ]] ||
  fail "not every sample converted: $(cat "$tmp/data/run.log")"
[[ $(stat -c %u "$tmp/data/run.log") == 10001 ]] || fail "the log was not written by uid 10001"
[[ -z $(ls -A "$tmp/data" | grep -v '^in$\|^out$\|^run.log$') ]] ||
  fail "files other than the job's in /data: $(ls -A "$tmp/data")"
echo "$image ($tool): entry point, user 10001, /data, --version and $books samples converted"
