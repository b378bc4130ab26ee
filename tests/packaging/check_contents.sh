#!/bin/sh
# Reads the built packages with dpkg-deb and compares every file, its mode
# and owner with contents.table, then checks what each package depends on.
#
#   check_contents.sh DEBDIR TABLE
set -eu
debdir=$1
table=$2
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The one .deb of a package (debug symbol packages are not shipped).
deb_of() {
  set -- "$debdir/$1"_*.deb
  [ $# -eq 1 ] && [ -f "$1" ] || return 1
  echo "$1"
}

# "mode owner path" of every file and link in a package, sorted.
actual_files() {
  dpkg-deb -c "$1" | awk '
    $1 !~ /^d/ {
      m = 0
      for (i = 2; i <= 10; i++) m = m * 2 + (substr($1, i, 1) !~ /[-STL]/)
      s = substr($1, 4, 1); g = substr($1, 7, 1)
      m += (s ~ /[sS]/) * 2048 + (g ~ /[sS]/) * 1024
      path = $6; sub(/^\./, "", path)
      printf "%04o %s %s\n", m, $2, path
    }' | sort
}

# The same lines as the table and the package's own documentation make them.
expected_files() {
  awk -v pkg="$1" '
    $1 == pkg {
      print $2, $3, $4
      if ($5 == "man") {
        n = split($4, part, "/")
        printf "0644 root/root /usr/share/man/man1/%s.1.gz\n", part[n]
      }
    }
    END {
      printf "0644 root/root /usr/share/doc/%s/changelog.gz\n", pkg
      printf "0644 root/root /usr/share/doc/%s/copyright\n", pkg
    }' "$table" | sort
}

packages=$(awk '!/^#/ && NF { print $1 }' "$table" | uniq | tr '\n' ' ')
for pkg in $packages; do
  if ! deb=$(deb_of "$pkg"); then
    fail "$pkg: not exactly one ${pkg}_*.deb in $debdir"
    continue
  fi
  actual=$(actual_files "$deb")
  expected=$(expected_files "$pkg")
  if [ "$actual" != "$expected" ]; then
    fail "$pkg: contents differ (- expected, + in the package)"
    printf '%s\n' "$expected" >"$debdir/.expected"
    printf '%s\n' "$actual" >"$debdir/.actual"
    diff -u "$debdir/.expected" "$debdir/.actual" | tail -n +3
    rm -f "$debdir/.expected" "$debdir/.actual"
  fi
  case $actual in
  */usr/local/*) fail "$pkg: installs under /usr/local" ;;
  esac
done

# Dependencies: what each package must name, what alone it may name, that
# a print server without a desktop takes the driver and the helper with no
# graphical library, and that installing the driver alone pulls in no
# set-user-ID helper. Names are extended regular expressions.
relation() { # PACKAGE FIELD: one name a line, versions and alternatives dropped
  deb=$(deb_of "$1") || return 0
  dpkg-deb -f "$deb" "$2" | tr ',' '\n' | sed 's/^ *//; s/ .*//'
}
while read -r pkg kind names; do
  field=Depends
  case $kind in
  *-recommends) field=Recommends; kind=${kind%-recommends} ;;
  esac
  got=$(relation "$pkg" $field)
  for name in $names; do
    found=$(printf '%s\n' "$got" | grep -Ex "$name" || true)
    if [ "$kind" = needs ] && [ -z "$found" ]; then
      fail "$pkg: $field lacks $name"
    elif [ "$kind" = never ] && [ -n "$found" ]; then
      fail "$pkg: $field names $(echo "$found" | tr '\n' ' ')"
    fi
  done
  if [ "$kind" = only ]; then
    pattern=$(echo "$names" | tr ' ' '|')
    extra=$(printf '%s\n' "$got" | grep -Evx "$pattern" || true)
    [ -z "$extra" ] || fail "$pkg: depends on $(echo "$extra" | tr '\n' ' ')beyond what it loads"
  fi
done <<'RULES'
printer-driver-clx needs libcups2 libcupsimage2 cups-filters
printer-driver-clx only libcups2 libcupsimage2 cups-filters libc6 libgcc-s1 libstdc\+\+6
printer-driver-clx never clx-settings.*
printer-driver-clx never-recommends clx-settings.*
clx-settings needs cups-daemon libcups2 adduser
clx-settings never .*gtk.* .*gdk.* .*glib.* .*cairo.* .*pango.* .*atk.* libx.*
clx-settings-gtk needs clx-settings libcups2
clx-printer-app needs libpappl1
clx-printer-app never .*gtk.* .*gdk.* avahi-daemon
RULES

# libcups is loaded at run time, so its version is named explicitly: every
# package that loads it needs one at least as new as its binding's entry points.
for pkg in printer-driver-clx clx-settings clx-settings-gtk; do
  deb=$(deb_of "$pkg") || continue
  dpkg-deb -f "$deb" Depends | grep -Eq '(^|, *)libcups2 \(>= [^)]+\)' ||
    fail "$pkg: depends on libcups2 without a version"
done

[ $status -eq 0 ] && echo "Package contents and dependencies as expected: $packages"
exit $status
