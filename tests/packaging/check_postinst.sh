#!/bin/sh
# Runs clx-settings.postinst with getent, addgroup, dpkg-statoverride, chown
# and chmod replaced by recorders: a missing lpadmin group is made first;
# without a local override the helper becomes root:lpadmin 4754; with one,
# the script leaves its owner and mode alone.
#
# printer-driver-clx.postinst, with its queue updater replaced by a
# recorder, runs it on an upgrade only and goes on when it fails.
#
#   check_postinst.sh SETTINGS_POSTINST DRIVER_POSTINST
set -eu
postinst=$1
driver=$2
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

# The driver's script with its updater in the scratch directory.
updater=/usr/libexec/barcodeclx/clx-update-queues
grep -q "^updater=$updater\$" "$driver" || { echo "FAIL: $driver does not run $updater"; exit 1; }
sed "s|^updater=.*|updater=$work/bin/update|" "$driver" >"$work/driver.postinst"
# shellcheck disable=SC2016
printf '#!/bin/sh\necho update "$@" >>"%s/calls"\nexit "$(cat %s/update-status)"\n' \
  "$work" "$work" >"$work/bin/update"
chmod +x "$work/bin/update"
echo 0 >"$work/update-status"
sh "$work/driver.postinst" configure ""
expect "driver: a first install has no queue of its own to update" ""
sh "$work/driver.postinst" configure 0.1.1
expect "driver: an upgrade updates the queues" "update"
echo 1 >"$work/update-status"
if sh "$work/driver.postinst" configure 0.1.1 2>"$work/err"; then
  expect "driver: a queue that could not be updated does not stop the upgrade" "update"
else
  echo "FAIL: driver: the upgrade stopped when the updater failed"
  status=1
fi
grep -q "run $work/bin/update again" "$work/err" || { echo "FAIL: driver: no hint to retry"; status=1; }
sh "$work/driver.postinst" abort-upgrade 0.1.1
expect "driver: abort-upgrade touches nothing" ""
exit $status
