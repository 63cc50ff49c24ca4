#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses the installed copy as a user would: it
# must convert a workbook on its own, and what a desktop needs must be in place and valid.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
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
    appstream) appstreamcli validate --no-net "$prefix/$file" >"$tmp/appstream.log" || {
      cat "$tmp/appstream.log" >&2
      fail "invalid AppStream metadata"
    } ;;
  esac
done <<'LIST'
bin/tabulix exe
bin/tabulix-sheets exe
share/doc/tabulix/tabulix.html html
share/man/man1/tabulix.1 man
share/man/man1/tabulix-sheets.1 man
share/applications/tabulix.desktop desktop
share/icons/hicolor/scalable/apps/tabulix.svg xml
share/mime/packages/tabulix.xml xml
share/metainfo/example.tabulix.Converter.metainfo.xml appstream
LIST

# The install rebuilt the MIME cache, so the project files have their type.
grep -q 'application/x-tabulix-project:\*\.batch-morvel' "$prefix/share/mime/globs2" ||
  fail "the MIME cache does not know *.batch-morvel"

# The installed program's own files go to the configuration folder of whoever runs it: here a
# home of the test's own, never the real one.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/config
mkdir -p "$HOME"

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
# Even where it could write there (root, a prefix of one's own), an installed program keeps
# its history and counters out of its folder.
[[ $(ls -A "$prefix/bin") == $'tabulix\ntabulix-sheets' ]] ||
  fail "files written beside the installed program: $(ls -A "$prefix/bin")"
[[ -s $XDG_CONFIG_HOME/tabulix/tabulix.ext ]] || fail "no usage store in \$XDG_CONFIG_HOME/tabulix"

# --help names the guide in its installed place.
"$prefix/bin/tabulix" --help | grep -qxF "User guide: $prefix/share/doc/tabulix/tabulix.html" ||
  fail "--help does not find the installed guide"

# A user who cannot write the program's folder: the history, the usage store and the default
# project live in that user's configuration folder. Root may write anywhere, so as root the
# program runs as "nobody"; any other user gets a program folder without write permission.
# The project is opened by name, so it goes into the history.
user=$tmp/user
mkdir -m 0777 "$user"
chmod 0755 "$tmp"
as_user=()
if [[ $(id -u) == 0 ]]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
else
  chmod a-w "$prefix/bin"
fi
config=$user/config
mkdir -m 0777 "$config"
printf 'Source=%s/*.xls?\r\nTarget=%s/out\r\nPureConsole=1\r\nLogFile=%s/run.log\r\n' \
  "$in" "$user" "$user" >"$user/job.batch-morvel"
chmod 0644 "$user/job.batch-morvel"
env HOME="$user" XDG_CONFIG_HOME="$config" "${as_user[@]}" "$prefix/bin/tabulix" \
  "$user/job.batch-morvel" </dev/null || fail "the installed program failed for a plain user"
[[ -s $user/out/${book%.*}.txt ]] || fail "nothing converted for a plain user"
[[ $(ls -A "$prefix/bin") == $'tabulix\ntabulix-sheets' ]] ||
  fail "files written beside the installed program: $(ls -A "$prefix/bin")"
for file in tabulix.log tabulix.ext; do
  [[ -s $config/tabulix/$file ]] || fail "no $file in the user's configuration folder"
done
printf '%s\r\n' "$user/job.batch-morvel" | cmp -s - "$config/tabulix/tabulix.log" ||
  fail "unexpected history: $(cat "$config/tabulix/tabulix.log")"
# Without XDG_CONFIG_HOME the configuration folder is ~/.config.
env -u XDG_CONFIG_HOME HOME="$user" "${as_user[@]}" "$prefix/bin/tabulix" \
  "-P:Source=$in/*.xls?,Target=$user/out2,PureConsole=1" </dev/null ||
  fail "the installed program failed without XDG_CONFIG_HOME"
[[ -s $user/.config/tabulix/tabulix.ext ]] || fail "no usage store in ~/.config/tabulix"
echo "installed into $prefix: files, desktop entry, MIME type, manual page, a conversion, --help and the per-user files are right"
