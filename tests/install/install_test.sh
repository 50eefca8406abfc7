#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR under a chosen prefix and checks
# what arrives: exactly the two programs, the man page, the bash completion
# (where bash-completion finds it), a valid desktop entry and the icon at 32
# and 256 pixels.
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

expected="bin/tamsel
bin/tamsel-cli
share/applications/tamsel.desktop
share/bash-completion/completions/tamsel-cli
share/icons/hicolor/256x256/apps/tamsel.png
share/icons/hicolor/32x32/apps/tamsel.png
share/man/man1/tamsel-cli.1"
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

entry="$root/share/applications/tamsel.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Name)" = Tamsel ] || fail "Name is '$(key Name)'"
[ -n "$(key Comment)" ] || fail "no Comment"
[ -x "$root/bin/$(key Exec)" ] || fail "Exec '$(key Exec)' is not an installed program"
[[ "$(key Categories)" == *Utility\;* && "$(key Categories)" == *TextTools\;* ]] ||
  fail "Categories are '$(key Categories)'"

# Width and height are the big-endian words at bytes 16 and 20 of a PNG.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }
for size in 32 256; do
  icon="$root/share/icons/hicolor/${size}x${size}/apps/$(key Icon).png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon named '$(key Icon)'"
  [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon")"
done
echo "installed and checked under DESTDIR$prefix"
