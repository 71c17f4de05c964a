#!/bin/sh
# Fails when the folders of the core include each other in a cycle: each folder
# of src/ is one layer, and a layer may only include layers below it.
# Usage: check_layers.sh SOURCE_DIR
set -eu
root=${1:-.}
cd "$root/src"
pairs=$(for dir in */; do
  dir=${dir%/}
  grep -ho '#include "[a-z_]*/' "$dir"/*.hpp "$dir"/*.cpp 2>/dev/null |
    sed 's/#include "\(.*\)\//\1/' | sort -u |
    while read -r dep; do
      if [ -d "$dep" ] && [ "$dep" != "$dir" ]; then echo "$dep $dir"; fi
    done
done)
if ! out=$(printf '%s\n' "$pairs" | tsort 2>&1 >/dev/null) || [ -n "$out" ]; then
  echo "include cycle between folders of src/:" >&2
  printf '%s\n' "$out" >&2
  exit 1
fi
echo "no include cycle between: $(ls -d */ | tr -d / | tr '\n' ' ')"
