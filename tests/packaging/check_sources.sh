#!/bin/sh
# Checks of the packaging sources that need no build: the maintainer
# scripts parse (sh -n) and pass shellcheck, and the desktop entry passes
# desktop-file-validate.
#
#   check_sources.sh SOURCE_DIR
set -eu
cd "$1"
status=0
scripts=
for f in debian/*.preinst debian/*.postinst debian/*.prerm debian/*.postrm; do
  [ -f "$f" ] && scripts="$scripts $f"
done
[ -n "$scripts" ] || { echo "FAIL: no maintainer script found"; exit 1; }
for f in $scripts; do
  sh -n "$f" || { echo "FAIL: sh -n $f"; status=1; }
done
# shellcheck disable=SC2086
shellcheck -s sh $scripts || { echo "FAIL: shellcheck"; status=1; }
desktop-file-validate utility/SkerryUi.desktop || { echo "FAIL: desktop entry"; status=1; }
[ $status -eq 0 ] && echo "Maintainer scripts ($scripts ) and the desktop entry pass"
exit $status
