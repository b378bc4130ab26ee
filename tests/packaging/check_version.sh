#!/bin/sh
# The project has one version: CMake's project version, the one at the top
# of debian/changelog (without epoch and Debian revision) and what the
# programs print for --version all agree.
#
#   check_version.sh PROJECT_VERSION CHANGELOG PROGRAM...
set -eu
version=$1
changelog=$2
shift 2
status=0
debian=$(dpkg-parsechangelog -l "$changelog" -S Version)
upstream=${debian#*:}
case $upstream in
*-*) upstream=${upstream%-*} ;;
esac
if [ "$upstream" != "$version" ]; then
  echo "FAIL: debian/changelog says $debian, the CMake project version is $version"
  status=1
fi
for program; do
  name=$(basename "$program")
  said=$("$program" --version 2>&1) || true
  if [ "$said" != "$name $version" ]; then
    echo "FAIL: $name --version printed \"$said\", expected \"$name $version\""
    status=1
  fi
done
[ $status -eq 0 ] && echo "Version $version everywhere"
exit $status
