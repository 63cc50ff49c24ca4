#!/usr/bin/env bash
# Installs the Debian package the way a user does, in a throw-away Debian system of this
# machine's release (debootstrap, minbase), uses the installed program, removes the package and
# checks that nothing of it is left. Needs root and Debian's archive: the first run fetches the
# base system (about 3 minutes) and keeps it as a tar file for the next runs. Not part of
# scripts/test.sh: it takes minutes and root.
#   sudo scripts/test-package.sh [PACKAGE.deb]      (default: the tabulix_*.deb of package.sh)
# Environment: TABULIX_ROOT_CACHE (default /var/tmp/tabulix-test-root-CODENAME.tar),
#              TABULIX_MIRROR (default http://deb.debian.org/debian).
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[[ $(id -u) == 0 ]] || fail "needs root (debootstrap, chroot)"
if [[ $# -ge 1 ]]; then
  deb=$(realpath "$1")
else
  debs=(tabulix_*.deb)
  [[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "no single tabulix_*.deb here: run scripts/package.sh"
  deb=$PWD/${debs[0]}
fi
version=$(dpkg-deb --field "$deb" Version)
. /etc/os-release
codename=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
cache=${TABULIX_ROOT_CACHE:-/var/tmp/tabulix-test-root-$codename.tar}
mirror=${TABULIX_MIRROR:-http://deb.debian.org/debian}

tmp=$(mktemp -d)
root=$tmp/root
cleanup() {
  if mountpoint -q "$root/proc"; then umount "$root/proc"; fi
  rm -rf --one-file-system "$tmp"
}
trap cleanup EXIT

if [[ ! -s $cache ]]; then
  echo "Making a $codename base system (cached in $cache)..." >&2
  debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$tmp/debootstrap.log" 2>&1 || {
    tail -n 20 "$tmp/debootstrap.log" >&2
    fail "debootstrap"
  }
  tar -C "$root" -cf "$cache.part" . && mv "$cache.part" "$cache"
else
  mkdir "$root" && tar -C "$root" -xf "$cache"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
apt_get() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y "$@" >>"$tmp/apt.log" 2>&1; }

# What the package depends on, and the owners of the file triggers that must rebuild the MIME
# and desktop-entry caches, go in first: the snapshot below holds them, so that what the package
# leaves behind is all that can differ after it is gone.
cp "$deb" "$root/tmp/"
debfile=/tmp/$(basename "$deb")
apt_get update || fail "apt-get update: $(tail -n 5 "$tmp/apt.log")"
apt_get install --no-install-recommends shared-mime-info desktop-file-utils ||
  fail "installing the trigger owners: $(tail -n 5 "$tmp/apt.log")"
apt_get satisfy --no-install-recommends "$(dpkg-deb --field "$deb" Depends)" ||
  fail "the package's Depends cannot be met: $(tail -n 5 "$tmp/apt.log")"
in_root useradd --create-home user
# Every folder, link and file outside the places that change on their own (apt's lists and
# caches, logs, dpkg's own records, temporary files, homes), files with their checksums.
snapshot() (
  cd "$root"
  skip=(\( -path ./proc -o -path ./tmp -o -path ./home -o -path ./root -o -path ./var/log
    -o -path ./var/cache/apt -o -path ./var/lib/apt -o -path ./var/lib/dpkg
    -o -path ./var/cache/debconf -o -path ./var/cache/ldconfig \) -prune -o)
  find . -xdev "${skip[@]}" -type d -printf 'folder %p\n' -o -type l -printf 'link %p -> %l\n' |
    sort
  find . -xdev "${skip[@]}" -type f -print0 | sort -z | xargs -0 md5sum
)
snapshot >"$tmp/before"

# The install itself, as the README says: apt with the file's path.
apt_get install --no-install-recommends "$debfile" ||
  fail "apt-get install $debfile: $(tail -n 5 "$tmp/apt.log")"
[[ $(in_root dpkg-query -W -f='${Status} ${Version}' tabulix) == "install ok installed $version" ]] ||
  fail "tabulix $version is not installed"

# The installed program names the package's version.
[[ $(in_root tabulix --version) == "Tabulix Converter $version" ]] ||
  fail "tabulix --version: $(in_root tabulix --version)"
# The triggers of shared-mime-info and desktop-file-utils saw the package's files.
grep -q 'application/x-tabulix-project:\*\.batch-morvel' "$root/usr/share/mime/globs2" ||
  fail "the MIME cache does not know *.batch-morvel"
grep -q '^application/x-tabulix-project=.*tabulix\.desktop' \
  "$root/usr/share/applications/mimeinfo.cache" ||
  fail "the desktop database does not offer tabulix for its project files"
zcat "$root/usr/share/man/man1/tabulix.1.gz" | grep -qF "Tabulix Converter $version" ||
  fail "the manual page does not name $version"

# A console conversion of the bundled samples by a plain user, as scripts/demo.sh runs one.
mkdir -p "$root/tmp/job/in"
cp "$source"/samples/*.xls "$source"/samples/*.xlsx "$root/tmp/job/in/"
chmod -R a+rwX "$root/tmp/job"
in_root setpriv --reuid=user --regid=user --init-groups env HOME=/home/user \
  tabulix "-P:Source=/tmp/job/in/*.xls?,Target=/tmp/job/out,PureConsole=1,LogFile=/tmp/job/run.log" \
  </dev/null || fail "the console conversion failed"
books=$(ls "$root/tmp/job/in" | wc -l)
[[ $(grep -c '^Success => ' "$root/tmp/job/run.log") == "$books" ]] ||
  fail "not every sample converted: $(cat "$root/tmp/job/run.log")"
for book in "$root"/tmp/job/in/*; do
  name=$(basename "$book")
  in_root tabulix-sheets "/tmp/job/in/$name" --all >"$tmp/tool.txt" ||
    fail "tabulix-sheets failed on $name"
  [[ -s $tmp/tool.txt ]] || fail "empty text for $name"
  cmp -s "$tmp/tool.txt" "$root/tmp/job/out/${name%.*}.txt" ||
    fail "tabulix and tabulix-sheets write different text for $name"
done
[[ -s $root/home/user/.config/tabulix/tabulix.ext ]] ||
  fail "no usage counters in the user's configuration folder"

# Removal: purge, and nothing of the package is left; the caches are back as they were.
apt_get purge tabulix || fail "apt-get purge tabulix: $(tail -n 5 "$tmp/apt.log")"
in_root dpkg-query -W tabulix >/dev/null 2>&1 && fail "tabulix is still known to dpkg"
snapshot >"$tmp/after"
diff -u "$tmp/before" "$tmp/after" >&2 || fail "the system differs after the package is gone"
leftovers=$(cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./home \) -prune \
  -o -iname '*tabulix*' -print)
[[ -z $leftovers ]] || fail "left behind: $leftovers"
echo "tabulix $version: installed with apt, --version, MIME and desktop caches, a console" \
  "conversion of $books samples by a plain user, purged without a trace"
