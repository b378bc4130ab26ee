#!/bin/sh
# Prints the cups:Depends substitution variable: libcups2 at least as new as
# the newest entry point the run-time binding loads. dpkg-shlibdeps cannot
# see a library loaded with dlopen, so the version comes from the binding's
# own list of entry points and the symbols file of the installed libcups2.
#
#   debian/cups-depends.sh BINDING_HEADER
set -eu
header=$1
symbols=$(dpkg-query --control-show libcups2 symbols)
names=$(grep -o 'X([A-Z]*, [^,]*, [A-Za-z0-9_]*' "$header" | awk -F', ' '{ print $3 }')
[ -n "$names" ] || { echo "no entry point found in $header" >&2; exit 1; }
newest=
for name in $names; do
  version=$(printf '%s\n' "$symbols" | awk -v sym="$name@Base" '$1 == sym { print $2 }')
  [ -n "$version" ] || { echo "$name is not in libcups2's symbols file" >&2; exit 1; }
  if [ -z "$newest" ] || dpkg --compare-versions "$version" gt "$newest"; then
    newest=$version
  fi
done
echo "cups:Depends=libcups2 (>= $newest)"
