#!/bin/sh
# The README shows examples/minimal_host/main.cpp in full; the install check
# builds that file. This fails when the two drift apart.
#
# usage: check_readme_example.sh <source-dir>
set -eu
src=$1
file=examples/minimal_host/main.cpp
shown=$(awk -v begin="<!-- begin $file -->" -v end="<!-- end $file -->" '
  $0 == begin { inside = 1; next }
  $0 == end { inside = 0 }
  inside && !/^```/ { print }' "$src/README.md")
if [ -z "$shown" ]; then
  echo "README.md does not show $file between its markers" >&2
  exit 1
fi
if [ "$shown" != "$(cat "$src/$file")" ]; then
  echo "README.md's copy of $file differs from the file:" >&2
  printf '%s\n' "$shown" | diff -u "$src/$file" - >&2 || true
  exit 1
fi
