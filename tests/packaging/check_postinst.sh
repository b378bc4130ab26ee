#!/bin/sh
# Runs clx-settings.postinst with getent, addgroup, dpkg-statoverride, chown
# and chmod replaced by recorders: a missing lpadmin group is made first;
# without a local override the helper becomes root:lpadmin 4754; with one,
# the script leaves its owner and mode alone.
#
#   check_postinst.sh POSTINST
set -eu
postinst=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in chown chmod addgroup; do
  printf '#!/bin/sh\necho %s "$@" >>"%s/calls"\n' "$tool" "$work" >"$work/bin/$tool"
done
# The override list answers as dpkg-statoverride does: the entry and 0, or 1.
cat >"$work/bin/dpkg-statoverride" <<EOS
#!/bin/sh
[ "\$1 \$2" = "--list /usr/bin/skerryut" ] || exit 2
[ -f "$work/override" ] || exit 1
cat "$work/override"
EOS
# The group database answers as getent does: the entry and 0, or 2.
cat >"$work/bin/getent" <<EOS
#!/bin/sh
[ "\$1 \$2" = "group lpadmin" ] || exit 3
[ -f "$work/nogroup" ] && exit 2
echo "lpadmin:x:120:"
EOS
chmod +x "$work/bin"/*

status=0
expect() { # CASE EXPECTED-CALLS
  calls=$(cat "$work/calls" 2>/dev/null || true)
  if [ "$calls" = "$2" ]; then
    echo "ok: $1"
  else
    printf 'FAIL: %s\n  expected: %s\n  got:      %s\n' "$1" "$2" "$calls"
    status=1
  fi
  rm -f "$work/calls"
}

PATH="$work/bin:$PATH" sh "$postinst" configure ""
expect "configure without an override" "chown root:lpadmin /usr/bin/skerryut
chmod 4754 /usr/bin/skerryut"

touch "$work/nogroup"
PATH="$work/bin:$PATH" sh "$postinst" configure ""
expect "configure without the lpadmin group" "addgroup --system lpadmin
chown root:lpadmin /usr/bin/skerryut
chmod 4754 /usr/bin/skerryut"
rm "$work/nogroup"

echo "root lpadmin 4750 /usr/bin/skerryut" >"$work/override"
PATH="$work/bin:$PATH" sh "$postinst" configure 0.1.1
expect "configure with the administrator's override" ""

rm "$work/override"
PATH="$work/bin:$PATH" sh "$postinst" abort-upgrade 0.1.1
expect "abort-upgrade touches nothing" ""
exit $status
