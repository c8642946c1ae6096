#!/usr/bin/env bash
# Lints manual pages: any mandoc warning, and any groff warning where groff
# is installed, fails.   lint_man.sh PAGE...
set -uo pipefail
if ! command -v mandoc >/dev/null 2>&1; then
  echo "mandoc is not installed (tools/test-all installs it)" >&2
  exit 1
fi
status=0
for page in "$@"; do
  report=$(mandoc -T lint -W warning "$page" 2>&1) || status=1
  [ -z "$report" ] || { echo "$report"; status=1; }
  if command -v groff >/dev/null 2>&1; then
    report=$(groff -ww -z -man "$page" 2>&1) || status=1
    [ -z "$report" ] || { echo "$report"; status=1; }
  fi
done
exit $status
