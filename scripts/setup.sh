#!/bin/sh
# Installs everything the driver needs, builds and installs it, then prints
# a sample 4 x 6 in label through the installed filter and shows the CLX
# stream the printer receives. A private CUPS scheduler runs the job, so the
# machine's own CUPS setup is left alone and need not be running.
set -eu
cd "$(dirname "$0")/.."
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${JOBS:-2}"
$SUDO cmake --install build >/dev/null
filter_dir=$(cmake -L -N build | sed -n 's/^CLX_FILTER_DIR:PATH=//p')
ppd_dir=$(cmake -L -N build | sed -n 's/^CLX_PPD_DIR:PATH=//p')
echo "Installed the filter in $filter_dir and the PPD files in $ppd_dir."
# The private scheduler runs as root, like the system one.
$SUDO build/tests/clx_sample_job "$filter_dir/rastertobarcodeclx" \
  "$ppd_dir/corvan-clx203.ppd" "$PWD/samples/sample-label.ps"
