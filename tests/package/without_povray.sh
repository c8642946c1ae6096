#!/usr/bin/env bash
# A build machine without POV-Ray: the sources configure, say that the
# shipped previews are left out, and the build and install rules hold
# everything else but no previews.
#   without_povray.sh SOURCE_DIR
set -euo pipefail
source=$(cd "${1:?usage: without_povray.sh SOURCE_DIR}" && pwd)
scratch=$(mktemp -d /tmp/halvorin-nopovray.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

cmake -S "$source" -B "$scratch" -DHALVORIN_TESTS=OFF -DPOVRAY_PROGRAM=/nonexistent/povray > "$scratch/configure.log" 2>&1 || {
  cat "$scratch/configure.log"
  echo "FAIL: the sources do not configure without POV-Ray" >&2
  exit 1
}
grep -q "POV-Ray not found: building without the shipped library's previews" "$scratch/configure.log" || {
  cat "$scratch/configure.log"
  echo "FAIL: the configure step does not say the previews are left out" >&2
  exit 1
}
targets=$(cmake --build "$scratch" --target help)
grep -q "halvorin$" <<<"$targets" || { echo "FAIL: no halvorin target" >&2; exit 1; }
if grep -q shipped_previews <<<"$targets"; then
  echo "FAIL: the previews are still to be rendered" >&2
  exit 1
fi
if grep -rq halvorin-previews "$scratch" --include=cmake_install.cmake; then
  echo "FAIL: the previews are still to be installed" >&2
  exit 1
fi
echo "configures without POV-Ray, without the previews"
