#!/bin/sh
# Installs a built tree into a scratch prefix and builds outside programs
# against it, each through the CMake package and through pkg-config, the way a
# host app would: a core-only program, and the minimal GTK host of
# examples/minimal_host (the README's integration example) when the GTK
# platform was built. Also compiles every installed public header on its own,
# so that none of them reaches for a header that is not installed.
#
# usage: check-install.sh <build-dir> <scratch-dir> [c++ compiler] [cmake] [minimal-host-source-dir]
set -eu

build=$1
work=$2
cxx=${3:-c++}
cmake=${4:-cmake}
host_src=${5:-}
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
# The package sets no compiler options of its own: the host picks its standard.
case " $flags " in
  *" -std="*|*" -D"*|*" -f"*) echo "ovjourney.pc forces flags on the host: $flags" >&2; exit 1 ;;
esac
# shellcheck disable=SC2086
"$cxx" -std=c++20 "$work/consumer/main.cpp" -o "$work/consumer/pc-consumer" $flags -Wl,-rpath,"$libdir"
out=$("$work/consumer/pc-consumer")
if [ "$out" != "$expected" ]; then
  echo "pkg-config consumer printed '$out', expected '$expected'" >&2
  exit 1
fi

# 3. The minimal GTK host, through both routes. Built from a copy, so no path
# leads back into the source tree; it runs without a display with --version,
# which shows the headers' version and the loaded library's.
version=$(sed -n 's/^#define OVJOURNEY_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/ovjourney/version.hpp")
[ -n "$version" ] || { echo "installed version.hpp carries no OVJOURNEY_VERSION_STRING" >&2; exit 1; }
check_host() {  # <binary> <route>
  out=$("$1" --version) || { echo "$2 minimal host does not run" >&2; exit 1; }
  if [ "$out" != "minimal-host built with OvJourneySDK $version, running $version" ]; then
    echo "$2 minimal host printed '$out'" >&2
    exit 1
  fi
  libs=$(ldd "$1")
  for lib in libovjourney.so libovjourney-gtk.so; do
    echo "$libs" | grep -q "$prefix/.*$lib" || {
      echo "$2 minimal host does not load the installed $lib:" >&2
      echo "$libs" >&2
      exit 1
    }
  done
}
if [ -n "$host_src" ] && [ -f "$pc_dir/ovjourney-gtk.pc" ]; then
  cp -r "$host_src" "$work/host"
  "$cmake" -S "$work/host" -B "$work/host/build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  "$cmake" --build "$work/host/build" >/dev/null
  check_host "$work/host/build/minimal-host" CMake

  [ "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --modversion ovjourney-gtk)" = "$version" ] || {
    echo "ovjourney-gtk.pc does not carry version $version" >&2
    exit 1
  }
  gtk_flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs ovjourney-gtk)
  # shellcheck disable=SC2086
  "$cxx" -std=c++20 "$work/host/main.cpp" -o "$work/host/pc-minimal-host" $gtk_flags -Wl,-rpath,"$libdir"
  check_host "$work/host/pc-minimal-host" pkg-config
fi

# 4. Every public header compiles on its own from the installed tree.
nlohmann=$(pkg-config --cflags nlohmann_json 2>/dev/null || true)
failed=0
for header in $(cd "$prefix/include" && find ovjourney ovjourney_sandbox -name '*.hpp' 2>/dev/null | sort); do
  printf '#include <%s>\n' "$header" > "$work/header.cpp"
  # The GTK platform's headers need GTK's own flags (not WebKitGTK's), as their users have.
  extra=""
  case "$header" in
    ovjourney_sandbox/*) extra=$(pkg-config --cflags cpp-httplib) ;;
    ovjourney/gtk/*) extra=$(pkg-config --cflags gtk4) ;;
  esac
  # shellcheck disable=SC2086
  if ! "$cxx" -std=c++20 -fsyntax-only -I"$prefix/include" $nlohmann $extra "$work/header.cpp"; then
    echo "installed header $header does not compile on its own" >&2
    failed=1
  fi
done

# 5. The umbrella header brings every header of the core; the GTK platform and
# test support are included on their own.
printf '#include <ovjourney/ovjourney.hpp>\n' > "$work/umbrella.cpp"
# shellcheck disable=SC2086
deps=$("$cxx" -std=c++20 -M -I"$prefix/include" $nlohmann "$work/umbrella.cpp")
for header in $(cd "$prefix/include" && find ovjourney -name '*.hpp' ! -path 'ovjourney/gtk/*' \
                  ! -path 'ovjourney/testing/*' | sort); do
  case "$deps" in
    *"$prefix/include/$header"*) ;;
    *) echo "<ovjourney/ovjourney.hpp> leaves out <$header>" >&2; failed=1 ;;
  esac
done
exit $failed
