#!/usr/bin/env bash
# The Windows SDK's fallback for Qt modules that Debian's source archive cannot serve
# (scripts/qt-source-tarball.sh):
#   qt_source_tarball_test.sh SOURCE_DIR
# A tarball is unpacked only when its SHA-256 is pinned; anything else (the variable unset, no
# file, a folder or a FIFO under its name, a tarball of other bytes, a version nothing is pinned
# for) stops it with one line that names the file, the variable and what was expected, and
# unpacks nothing. With Qt's tarball at hand (../shared/qt-sources beside the tree), the real one
# is unpacked.
set -uo pipefail
source=$(cd "$1" && pwd)
script="$source/scripts/qt-source-tarball.sh"
# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
name=qtserialport-everywhere-src-6.4.2.tar.xz
pinned=$(awk -v name="$name" '$2 == name { print $1 }' "$source/cmake/windows-qt-sources.sha256" | head -1)
check "a sum is pinned for $name" test -n "$pinned"

refused() { # description, expected words, ZOVIZ_QT_SOURCES value (- for unset), module, version
  local what=$1 words=$2 folder=$3 module=${4:-qtserialport} version=${5:-6.4.2} status
  rm -rf "$tmp/out"
  if [[ "$folder" == - ]]; then
    env -u ZOVIZ_QT_SOURCES timeout 20 "$script" "$module" "$version" "$tmp/out" >"$tmp/stdout" 2>"$tmp/stderr"
  else
    ZOVIZ_QT_SOURCES=$folder timeout 20 "$script" "$module" "$version" "$tmp/out" >"$tmp/stdout" 2>"$tmp/stderr"
  fi
  status=$?
  check "$what: exit 1" test $status -eq 1
  check "$what: one line" test "$(wc -l <"$tmp/stderr")" -eq 1
  check "$what: says \"$words\"" grep -qF -- "$words" "$tmp/stderr"
  check "$what: names the variable" grep -q 'ZOVIZ_QT_SOURCES' "$tmp/stderr"
  check "$what: nothing unpacked, nothing printed" bash -c "[[ ! -e '$tmp/out/qtserialport-everywhere-src-6.4.2' && ! -s '$tmp/stdout' ]]"
  [[ $status -eq 1 ]] || cat "$tmp/stderr"
}

refused "unset" "ZOVIZ_QT_SOURCES is unset" -
refused "unset, the sums expected" "$pinned" -
mkdir -p "$tmp/empty"
refused "no such file" "$tmp/empty/$name (ZOVIZ_QT_SOURCES) is missing" "$tmp/empty"
mkdir -p "$tmp/folder/$name"
refused "a folder under its name" "is missing or not a file" "$tmp/folder"
mkdir -p "$tmp/fifo"
mkfifo "$tmp/fifo/$name"
refused "a FIFO under its name" "is missing or not a file" "$tmp/fifo"
mkdir -p "$tmp/other/qtserialport-everywhere-src-6.4.2"
echo 'not Qt' >"$tmp/other/qtserialport-everywhere-src-6.4.2/README"
tar -cJf "$tmp/other/$name" -C "$tmp/other" qtserialport-everywhere-src-6.4.2
rm -rf "$tmp/other/qtserialport-everywhere-src-6.4.2"
other_sum=$(sha256sum <"$tmp/other/$name" | cut -d' ' -f1)
refused "other bytes under the name" "has SHA-256 $other_sum; expected $pinned" "$tmp/other"
refused "a version nothing is pinned for" "pins no sum" "$tmp/other" qtserialport 9.9.9

real="$source/../shared/qt-sources"
if [[ -f "$real/$name" ]]; then
  unpacked=$(ZOVIZ_QT_SOURCES=$real "$script" qtserialport 6.4.2 "$tmp/out" 2>"$tmp/stderr")
  check "Qt's own tarball is unpacked" test -f "$unpacked/CMakeLists.txt"
  check "and the folder printed is the module's" test "$unpacked" = "$tmp/out/qtserialport-everywhere-src-6.4.2"
else
  echo "left out: unpacking Qt's own tarball ($real/$name is not here)"
fi
finish
