#!/bin/sh
# Installs a built tree into a scratch prefix and builds two outside programs
# against it, one through the CMake package and one through pkg-config, the way
# a host app would. Also compiles every installed public header on its own, so
# that none of them reaches for a header that is not installed.
#
# usage: check-install.sh <build-dir> <scratch-dir> [c++ compiler] [cmake]
set -eu

build=$1
work=$2
cxx=${3:-c++}
cmake=${4:-cmake}
prefix="$work/prefix"
expected='₹1,23,457'

rm -rf "$work"
mkdir -p "$work/consumer"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

cat > "$work/consumer/main.cpp" <<'SRC'
#include <iostream>
#include <ovjourney/ovjourney.hpp>
int main() {
  // A value computed by the library, and a type whose code lives in it.
  auto link = ov::ReturnLink::parse("yourapp://loan-done");
  if (!link || !link->matches("YOURAPP://loan-done/?status=live")) return 2;
  std::cout << ov::formatINR(12345678) << "\n";
  return 0;
}
SRC

# 1. CMake package.
cat > "$work/consumer/CMakeLists.txt" <<'SRC'
cmake_minimum_required(VERSION 3.25)
project(OvjConsumer LANGUAGES CXX)
find_package(OvJourneySDK CONFIG REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE OvJourneySDK::ovjourney)
SRC
"$cmake" -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
"$cmake" --build "$work/consumer/build" >/dev/null
out=$("$work/consumer/build/consumer")
if [ "$out" != "$expected" ]; then
  echo "CMake consumer printed '$out', expected '$expected'" >&2
  exit 1
fi

# 2. pkg-config, with the prefix found relative to the .pc file.
pc_dir=$(dirname "$(find "$prefix" -name ovjourney.pc | head -n 1)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs ovjourney)
libdir=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir ovjourney)
# shellcheck disable=SC2086
"$cxx" "$work/consumer/main.cpp" -o "$work/consumer/pc-consumer" $flags -Wl,-rpath,"$libdir"
out=$("$work/consumer/pc-consumer")
if [ "$out" != "$expected" ]; then
  echo "pkg-config consumer printed '$out', expected '$expected'" >&2
  exit 1
fi

# 3. Every public header compiles on its own from the installed tree.
nlohmann=$(pkg-config --cflags nlohmann_json 2>/dev/null || true)
failed=0
for header in $(cd "$prefix/include" && find ovjourney -name '*.hpp' | sort); do
  printf '#include <%s>\n' "$header" > "$work/header.cpp"
  # The GTK platform's headers need GTK's and WebKitGTK's own flags, as their users have.
  extra=""
  case "$header" in
    ovjourney/gtk/*) extra=$(pkg-config --cflags gtk4 webkitgtk-6.0) ;;
  esac
  # shellcheck disable=SC2086
  if ! "$cxx" -std=c++20 -fsyntax-only -I"$prefix/include" $nlohmann $extra "$work/header.cpp"; then
    echo "installed header $header does not compile on its own" >&2
    failed=1
  fi
done
exit $failed
