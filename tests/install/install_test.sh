#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR under a chosen prefix and checks
# what arrives: exactly the two programs, their man pages, the bash completion
# (where bash-completion finds it), the copyright file and changelog, a valid
# desktop entry and software-centre entry under the program's id, and the
# icon at 32, 48 and 256 pixels and as SVG.
#
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=/opt/tamsel
stage=$(mktemp -d)
manifest="$build/install_manifest.txt"
# Installing rewrites the build's manifest, which a real install's uninstall
# reads; keep that one.
[ -f "$manifest" ] && cp -p "$manifest" "$stage.manifest"
restore() {
  if [ -f "$stage.manifest" ]; then mv "$stage.manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$stage"
}
trap restore EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$stage$prefix"

id=org.tamsel.Tamsel
expected="bin/tamsel
bin/tamsel-cli
share/applications/$id.desktop
share/bash-completion/completions/tamsel-cli
share/doc/tamsel/changelog.Debian.gz
share/doc/tamsel/copyright
share/icons/hicolor/256x256/apps/tamsel.png
share/icons/hicolor/32x32/apps/tamsel.png
share/icons/hicolor/48x48/apps/tamsel.png
share/icons/hicolor/scalable/apps/tamsel.svg
share/man/man1/tamsel-cli.1.gz
share/man/man1/tamsel.1.gz
share/metainfo/$id.metainfo.xml"
installed=$(cd "$stage" && find . -type f | sed "s|^\./${prefix#/}/||" | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed files differ:"$'\n'"$installed"

for program in tamsel tamsel-cli; do
  [ -x "$root/bin/$program" ] || fail "$program is not executable"
done
"$root/bin/tamsel-cli" --version | grep -qx 'tamsel-cli [0-9.]*' || fail "the installed tamsel-cli does not run"
# bash-completion's own loader finds the completion under the prefix.
XDG_DATA_DIRS="$root/share" bash -c \
  'source /usr/share/bash-completion/bash_completion && __load_completion tamsel-cli && complete -p tamsel-cli' \
  >/dev/null || fail "bash-completion does not find the completion of tamsel-cli"

entry="$root/share/applications/$id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Name)" = Tamsel ] || fail "Name is '$(key Name)'"
[ -n "$(key Comment)" ] || fail "no Comment"
[ -x "$root/bin/$(key Exec)" ] || fail "Exec '$(key Exec)' is not an installed program"
[[ "$(key Categories)" == *Utility\;* && "$(key Categories)" == *TextTools\;* ]] ||
  fail "Categories are '$(key Categories)'"

# Width and height are the big-endian words at bytes 16 and 20 of a PNG.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }
for size in 32 48 256; do
  icon="$root/share/icons/hicolor/${size}x${size}/apps/$(key Icon).png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon named '$(key Icon)'"
  [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon")"
done
[ -f "$root/share/icons/hicolor/scalable/apps/$(key Icon).svg" ] || fail "no scalable icon named '$(key Icon)'"

metainfo="$root/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo launches no $id.desktop"

# The copyright file quotes the licence's text.
copyright="$root/share/doc/tamsel/copyright"
head -n1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file is not in the machine-readable format"
licence=$(sed -n '/^Permission is hereby granted/,$p' "$(dirname "$0")/../../LICENSE")
quoted=$(sed -n '/^ Permission is hereby granted/,/^$/{/^$/d;s/^ \.\{0,1\}//p}' "$copyright")
[ "$quoted" = "$licence" ] || fail "the copyright file does not quote LICENSE"
echo "installed and checked under DESTDIR$prefix"
