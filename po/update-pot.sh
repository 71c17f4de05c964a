#!/bin/sh
# Extracts every fixed text the native screens look up (ui::key, heading and
# accessibility labels) into po/ovjourney.pot, the template translators start
# from. With --check it writes nothing and fails when the committed template
# is not what the sources give now (the creation date aside), and when a
# translation misses a text of the template or has an unfinished one.
#
# usage: update-pot.sh [--check] <source-dir>
set -eu

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
src=$(cd "$1" && pwd)
pot="$src/po/ovjourney.pot"
version=$(sed -n 's/^project(OvJourneySDK VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$src"
# Sorted, relative names and file-only locations: the output does not depend on
# the checkout's place or on line numbers.
find src platform/gtk -name '*.cpp' | LC_ALL=C sort > "$tmp/files"
xgettext --language=C++ --from-code=UTF-8 --files-from="$tmp/files" \
  --keyword --keyword=key:1 --keyword=heading:1 --keyword=accessibility:1 --keyword=lookupKey:2 --keyword=platformText:1 \
  --add-comments=TRANSLATORS: --add-location=file --sort-by-file \
  --package-name=OvJourneySDK --package-version="$version" --msgid-bugs-address= \
  -o "$tmp/ovjourney.pot"

if [ "$check" -eq 0 ]; then
  cp "$tmp/ovjourney.pot" "$pot"
  echo "wrote $pot"
  exit 0
fi

strip() { grep -v '^"POT-Creation-Date:' "$1"; }
strip "$pot" > "$tmp/committed"
strip "$tmp/ovjourney.pot" > "$tmp/current"
if ! diff -u "$tmp/committed" "$tmp/current" >&2; then
  echo "po/ovjourney.pot is out of date: run 'cmake --build <dir> --target pot' and commit it" >&2
  exit 1
fi
failed=0
for po in "$src"/po/*.po; do
  [ -e "$po" ] || continue
  # Every text of the template translated, none left fuzzy, formats intact.
  if ! msgcmp "$po" "$pot" || ! msgfmt --check -o /dev/null "$po"; then
    echo "$(basename "$po") does not translate every text of the template" >&2
    failed=1
  fi
  if grep -q '^#, fuzzy' "$po" && grep -A1 '^#, fuzzy' "$po" | grep -q '^msgid "..*"'; then
    echo "$(basename "$po") has fuzzy translations" >&2
    failed=1
  fi
done
exit $failed
