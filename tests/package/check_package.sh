#!/usr/bin/env bash
# Builds the Debian package from a build folder with CPack and checks it:
# its name, fields and file list, lintian (no errors), and the unpacked
# program's --version, --help and --new run from a scratch folder with no
# set-up beyond the system's PATH.
#   check_package.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: check_package.sh BUILD_DIR}" && pwd)
scratch=$(mktemp -d /tmp/halvorin-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_eq() {  # what expected actual
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' >&2 || true
  fi
}

version=$(sed -n 's/^project(halvorin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
deb="$scratch/out/halvorin_${version}_${arch}.deb"

echo "-- cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$scratch/out") > "$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
[ -f "$deb" ] || { ls "$scratch/out"; echo "FAIL: no $(basename "$deb")" >&2; exit 1; }
echo "   $(basename "$deb")"

echo "-- fields"
field() { dpkg-deb -f "$deb" "$1"; }
expect_eq "Package" halvorin "$(field Package)"
expect_eq "Version" "$version" "$(field Version)"
expect_eq "Architecture" "$arch" "$(field Architecture)"
expect_eq "Recommends" "povray, povray-includes" "$(field Recommends)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -gt 3 ] || fail "no long Description"
# Depends comes from the libraries the programs are linked with, and
# libchafa0, which the previews load when they draw in pixels.
for library in libc6 libstdc++6 libchafa0; do
  # Matched on a variable: with pipefail, a grep -q that stops reading early
  # would fail the pipe through its writer's SIGPIPE.
  depends=$(field Depends)
  grep -q "\b$library (>=" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# nettle's package name carries its ABI, so it comes without a version.
grep -qE "(^|, )libnettle[0-9]+( |,|$)" <<<"$(field Depends)" || fail "Depends lacks libnettle: $(field Depends)"
# libpng keeps the preview cache's pictures.
grep -qE "(^|, )libpng16-16" <<<"$(field Depends)" || fail "Depends lacks libpng: $(field Depends)"

echo "-- file list"
# Every regular file and link, and nothing else: the program, the helper,
# the library exactly as in the sources, the manual pages, the documents.
expected=$( {
  echo ./usr/bin/halvorin
  echo ./usr/lib/halvorin/PCXSHOW
  (cd "$root/library" && find . -type f | sed 's|^\./|./usr/share/halvorin/|')
  # The shipped objects' previews, when the build rendered them.
  if [ -d "$build/share/halvorin-previews" ]; then
    (cd "$build/share/halvorin-previews" && find . -type f | sed 's|^\./|./usr/share/halvorin-previews/|')
  fi
  echo ./usr/share/man/man1/halvorin.1.gz
  echo ./usr/share/man/man1/PCXSHOW.1.gz
  echo ./usr/share/doc/halvorin/copyright
  echo ./usr/share/doc/halvorin/changelog.gz
} | LC_ALL=C sort)
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t --no-recursion | grep -v '/$' | LC_ALL=C sort)
expect_eq "the package's files" "$expected" "$actual"
modes=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/halvorin" || $6 == "./usr/lib/halvorin/PCXSHOW" {print $1, $2}')
expect_eq "the programs' modes and owners" "-rwxr-xr-x root/root
-rwxr-xr-x root/root" "$modes"
previews=$(dpkg-deb -c "$deb" | awk '$6 ~ /^\.\/usr\/share\/halvorin-previews\/./ {print $1, $2}' | sort -u)
if [ -d "$build/share/halvorin-previews" ]; then
  expect_eq "the previews' modes and owners" "-rw-r--r-- root/root" "$previews"
fi

echo "-- lintian"
# Errors fail the check; warnings and notes are shown.
lintian --fail-on error --display-info "$deb" > "$scratch/lintian.log" 2>&1 || {
  cat "$scratch/lintian.log"
  fail "lintian reports errors"
}
grep -v 'running with root privileges' "$scratch/lintian.log" | sed 's/^/   /' || true

echo "-- unpacked"
unpacked="$scratch/unpacked"
dpkg -x "$deb" "$unpacked"
halvorin="$unpacked/usr/bin/halvorin"
run() { env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$scratch" "$@"; }

expect_eq "--version" "halvorin $version" "$(run "$halvorin" --version)"
run "$halvorin" --help > "$scratch/help" || fail "--help status $?"
grep -qxF "The shipped library: $unpacked/usr/share/halvorin" "$scratch/help" ||
  fail "--help does not name the unpacked library: $(grep -i library "$scratch/help")"
awk 'length > 79 { exit 1 }' "$scratch/help" || fail "--help has lines over 79 columns"

diff -r "$root/library" "$unpacked/usr/share/halvorin" > "$scratch/diff" || { cat "$scratch/diff"; fail "the packaged library differs from library/"; }
out=$(cd "$scratch" && run "$halvorin" --new scene 2>&1) || fail "--new status $?: $out"
expect_eq "--new output" "Made the working folder scene from the shipped library.
Go on with: cd scene && halvorin --preview" "$out"
diff -r "$root/library" "$scratch/scene" > "$scratch/diff" || { cat "$scratch/diff"; fail "--new made something else than the library"; }
status=0
err=$(cd "$scratch" && run "$halvorin" --new scene 2>&1) || status=$?
expect_eq "--new into the same folder again" "2: halvorin: 'scene' already exists; --new makes a new folder" "$status: $err"

status=0
run "$unpacked/usr/lib/halvorin/PCXSHOW" "$unpacked/usr/share/halvorin/WRENHOLT.PCX" < /dev/null > /dev/null || status=$?
expect_eq "the unpacked PCXSHOW checks the splash picture" 0 "$status"

for page in halvorin PCXSHOW; do
  mandoc -T lint -W warning "$unpacked/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz does not lint clean"
  # The page as man shows it, its overstrike bold taken out.
  shown=$(mandoc -T ascii "$unpacked/usr/share/man/man1/$page.1.gz" | sed 's/.\x08//g')
  grep -q "^       $page - " <<<"$shown" || fail "$page.1.gz shows no NAME line"
done

if [ "$failures" -gt 0 ]; then
  echo "package check: $failures failures" >&2
  exit 1
fi
echo "package check passed"
