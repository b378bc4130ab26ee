#!/bin/sh
# Prints what failed in the output of a ctest run: each failed test's name
# and the last lines of its own output, so that the end of a long CI log
# says why it is red.
#
#   scripts/failed-tests.sh LOG [LINES]
#
# LOG is ctest's output with --output-on-failure, or with --verbose as
# dh_auto_test runs it (there each line of test N's output starts "N: ").
set -eu
log=$1
lines=${2:-40}
failed=$(sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$log" |
  grep -E '^[[:space:]]+[0-9]+ - ' || true)
if [ -z "$failed" ]; then
  echo "(no failed test named in $log; its last lines:)"
  tail -n "$lines" "$log"
  exit 0
fi
echo "$failed" | while read -r number _ name state; do
  echo "--- $name $state"
  if grep -q "^$number: " "$log"; then
    grep "^$number: " "$log" | tail -n "$lines"
  else
    # The test's output follows its result line, up to the next result.
    awk -v n="$number" '
      found && (/^ *[0-9]+\/[0-9]+ Test +#/ || /^[0-9]+% tests passed/) { exit }
      found { print }
      $0 ~ ("Test +#" n ": ") && /\*\*\*/ { found = 1 }
    ' "$log" | tail -n "$lines"
  fi
done
