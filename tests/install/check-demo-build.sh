#!/bin/sh
# Builds the Acme Invest demo app on its own against an installed SDK, exactly
# as a partner's app is built: find_package(OvJourneySDK COMPONENTS gtk sandbox)
# and the installed headers only, nothing from the source tree but the demo's
# own folder. Then runs the result and checks it uses the installed library.
#
# usage: check-demo-build.sh <build-dir> <demo-source-dir> <scratch-dir> [c++ compiler] [cmake]
set -eu

build=$1
demo=$2
work=$3
cxx=${4:-c++}
cmake=${5:-cmake}
prefix="$work/prefix"

rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
# A copy of the demo's folder, so no path can lead back into the tree.
cp -r "$demo" "$work/demo"

"$cmake" -S "$work/demo" -B "$work/demo-build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
"$cmake" --build "$work/demo-build" -j2 >/dev/null
"$cmake" --install "$work/demo-build" --prefix "$work/app" >/dev/null

app="$work/app/bin/ovjourney-demo"
"$app" --help | grep -q -- "--self-drive" || { echo "the installed demo does not run" >&2; exit 1; }
# The installed app must find the installed SDK, not the build tree's.
libs=$(ldd "$app")
echo "$libs" | grep -q "$prefix/.*libovjourney.so" || {
  echo "the installed demo does not load the installed libovjourney:" >&2
  echo "$libs" >&2
  exit 1
}
