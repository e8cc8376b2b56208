#!/usr/bin/env bash
# Unpacks Qt's source tarball of a module for the Windows SDK, after checking it against the sums
# the tree pins (cmake/windows-qt-sources.sha256):
#   scripts/qt-source-tarball.sh MODULE QT_VERSION DESTINATION
# takes $ZOVIZ_QT_SOURCES/MODULE-everywhere-src-QT_VERSION.tar.xz, unpacks it into DESTINATION and
# prints the unpacked folder. A variable unset, a file missing (or not a file) or a sum that is not
# pinned stops it with one line naming the file, the variable and what was expected; nothing is
# unpacked then.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
(($# == 3)) || { echo "usage: $0 MODULE QT_VERSION DESTINATION" >&2; exit 2; }
module=$1
version=$2
destination=$3
pinned="$root/cmake/windows-qt-sources.sha256"
name="$module-everywhere-src-$version.tar.xz"
expected=$(awk -v name="$name" '$2 == name { printf "%s%s (%s)", sep, $1, $3; sep = " or " }' "$pinned")
[[ -n "$expected" ]] || expected="none: cmake/windows-qt-sources.sha256 pins no sum for $name"
folder=${ZOVIZ_QT_SOURCES:-}
if [[ -z "$folder" ]]; then
  echo "windows-sdk: $name: Debian's source archive cannot serve it and ZOVIZ_QT_SOURCES is unset; set it to a folder holding Qt's $name (SHA-256 $expected)" >&2
  exit 1
fi
file="$folder/$name"
if [[ ! -f "$file" ]]; then
  echo "windows-sdk: $file (ZOVIZ_QT_SOURCES) is missing or not a file; expected Qt's $name with SHA-256 $expected" >&2
  exit 1
fi
sum=$(sha256sum <"$file" | cut -d' ' -f1)
if ! awk -v name="$name" -v sum="$sum" '$1 == sum && $2 == name { found = 1 } END { exit !found }' "$pinned"; then
  echo "windows-sdk: $file (ZOVIZ_QT_SOURCES) has SHA-256 $sum; expected $expected" >&2
  exit 1
fi
unpacked="$destination/$module-everywhere-src-$version"
rm -rf "$unpacked"
mkdir -p "$destination"
tar -xJf "$file" -C "$destination"
[[ -d "$unpacked" ]] || { echo "windows-sdk: $file holds no folder $module-everywhere-src-$version" >&2; exit 1; }
echo "windows-sdk: $module from $file (SHA-256 checked)" >&2
echo "$unpacked"
