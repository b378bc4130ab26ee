#!/bin/sh
# Installs what building the driver's Debian packages needs (not the test
# tools: scripts/test.sh installs those), builds the packages and installs
# them, then prints a sample 4 x 6 in label through the installed filter and
# shows the CLX stream the printer receives. A private CUPS scheduler runs
# the job, so the machine's own CUPS setup is left alone and need not be
# running.
set -eu
cd "$(dirname "$0")/.."
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
JOBS=${JOBS:-2}
export JOBS
./scripts/install-deps.sh

# What an earlier "cmake --install" put under /usr/local comes first in PATH
# and would shadow the packaged programs: remove it. The files are those of
# its install manifest, and the packaged programs, pages and menu files under
# their /usr/local names.
stale=$(
  [ ! -f build/install_manifest.txt ] || grep '^/usr/local/' build/install_manifest.txt
  awk '!/^#/ && NF && $4 !~ "^/usr/(lib/cups|share/ppd)/" {
    print "/usr/local" substr($4, 5)
    if ($5 == "man") { n = split($4, p, "/"); print "/usr/local/share/man/man1/" p[n] ".1" }
  }' tests/packaging/contents.table
)
for f in $stale; do
  if [ -e "$f" ] || [ -L "$f" ]; then
    echo "Removing $f (from an earlier cmake --install)"
    $SUDO rm -f "$f"
  fi
done

./scripts/build-packages.sh build-deb >/dev/null
debs=
for pkg in printer-driver-clx clx-settings clx-settings-gtk; do
  debs="$debs $(ls ./build-deb/"$pkg"_*.deb)"
done
# --reinstall: a rebuilt package of the same version replaces the old one.
# The sample job's private scheduler is driven with lp and lpadmin.
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall $debs cups-client
echo "Installed the packages from build-deb/:$debs"

filter=$(dpkg -L printer-driver-clx | grep '/filter/rastertobarcodeclx$')
ppd=$(dpkg -L printer-driver-clx | grep '/corvan-clx203\.ppd$')
echo "The filter is $filter, the PPD files are in $(dirname "$ppd")."
# The sample job alone, without the test suite and its test framework.
cmake -S . -B build-sample -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLX_BUILD_TESTS=OFF \
  -DCLX_BUILD_SAMPLE=ON >/dev/null
cmake --build build-sample -j"$JOBS" --target clx_sample_job
# The private scheduler runs as root, like the system one.
$SUDO build-sample/tests/clx_sample_job "$filter" "$ppd" "$PWD/samples/sample-label.ps"
