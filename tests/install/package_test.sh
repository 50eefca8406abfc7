#!/usr/bin/env bash
# Builds the Debian package with scripts/package and checks it: lintian finds
# no error, its Depends name the libraries and the font and can be met here,
# and once installed into a scratch root with dpkg, the installed tamsel-cli
# removes repeats, `man` finds both pages and the copyright file is there.
# Then the package is removed and must leave nothing behind.
#
# Usage: package_test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

scripts/package >"$root.log" 2>&1 || { cat "$root.log"; rm -f "$root.log"; fail "scripts/package failed"; }
grep -q 'GoogleTest (libgtest-dev) not found: the tests are skipped' "$root.log" ||
  fail "the build without GoogleTest did not say that the tests are skipped"
deb=$(tail -n1 "$root.log")
rm -f "$root.log"
version=$(sed -n '1s/^tamsel (\(.*\)) .*/\1/p' packaging/changelog)
[ "$(basename "$deb")" = "tamsel_${version}_$(dpkg --print-architecture).deb" ] || fail "the package is named $deb"

echo "lintian:"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian finds errors"

depends=$(dpkg-deb --field "$deb" Depends)
for needed in libc6 libstdc++6 libqt6widgets6 fonts-liberation; do
  [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] || fail "Depends lacks $needed: $depends"
done
apt-get install --simulate --quiet=2 "$(realpath "$deb")" >/dev/null || fail "its Depends cannot be met: $depends"

# An empty package database in the scratch root; the dependencies live in the
# machine, not there.
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# dpkg lists each Depends it cannot find there.
dpkg --root="$root" --force-depends --install "$deb" >/dev/null 2>"$root/dpkg.log" ||
  fail "dpkg cannot install it: $(cat "$root/dpkg.log")"
files=$(mktemp -d -p "$root")
printf 'b\r\na\r\nb\r\n\r\na\r\n' >"$files/input.txt"
"$root/usr/bin/tamsel-cli" --quiet "$files/input.txt" "$files/output.txt" || fail "the installed tamsel-cli fails"
[ "$(cat "$files/output.txt")" = $'b\r\na\r' ] || fail "the installed tamsel-cli wrote $(od -c "$files/output.txt")"
for page in tamsel-cli tamsel; do
  MANPATH="$root/usr/share/man" man --where "$page" | grep -qx "$root/usr/share/man/man1/$page.1.gz" ||
    fail "man does not find $page(1)"
  MANPATH="$root/usr/share/man" MANWIDTH=80 man "$page" 2>/dev/null | grep -q "^NAME" || fail "man does not show $page(1)"
done
grep -q '^License: Expat' "$root/usr/share/doc/tamsel/copyright" || fail "no copyright file"

dpkg --root="$root" --purge tamsel >/dev/null
left=$(cd "$root" && find . \( -path ./var -o -path "./${files##*/}" -o -name dpkg.log \) -prune -o -type f -print)
[ -z "$left" ] || fail "removing the package left: $left"
echo "$(basename "$deb"): built, checked, installed, run and removed"
