#!/usr/bin/env bash
# The installer zoviz-<version>-win64-setup.exe with the real programs, run under Wine as a user
# runs it, in a Wine prefix of this test's own:
#   wine_installer_test.sh SOURCE_DIR
# A silent install (/S) puts every file of the portable folder into Program Files, the Start-menu
# entries (the window, and the station window) and the entry in the list of installed programs;
# the installed zoviz-cli.exe runs by itself (--help, and version through a network line to the
# Linux simulator) and is on the search path; the silent uninstall leaves no file of its own
# behind. (The installer's own rules, such as a user's file kept, are checked with stand-in
# programs by windows_installer_test in the Linux suite.) Needs ZOVIZ_WINDOWS_DIST and
# ZOVIZ_LINUX_BUILD.
set -uo pipefail
source=$(cd "$1" && pwd)
: "${ZOVIZ_WINDOWS_DIST:?the folder scripts/windows.sh build made}"
: "${ZOVIZ_LINUX_BUILD:?the Linux build folder (zoviz-sim)}"
sim="$ZOVIZ_LINUX_BUILD/tools/sim/zoviz-sim"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# shellcheck source=../package/checks.sh
source "$source/tests/package/checks.sh"
# shellcheck source=simulator.sh
source "$source/tests/windows/simulator.sh"
# shellcheck source=../../scripts/wine-prefix.sh
source "$source/scripts/wine-prefix.sh"

version=$(sed -n 's/^project(ZovizOdazododezor VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
folder="$ZOVIZ_WINDOWS_DIST/zoviz-$version-win64"
setup="$ZOVIZ_WINDOWS_DIST/zoviz-$version-win64-setup.exe"
check "the installer is there" test -s "$setup"
check "the installer is a 64-bit Windows program" bash -c "file '$setup' | grep -q 'PE32+'"
[[ -s "$setup" && -d "$folder" ]] || finish

tmp=$(mktemp -d)
unset WINEPATH
cleanup() {
  stop_simulators
  wine_prefix_end
  rm -rf "$tmp"
}
trap cleanup EXIT
cd "$tmp" || exit 1
wine_prefix_make "$tmp"

target="$WINEPREFIX/drive_c/Program Files/ZovizOdazododezor"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZovizOdazododezor.lnk"
station_shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZovizOdazododezor 批量升级.lnk"
# shortcut_holds LINK TEXT: the shortcut names TEXT (its arguments are UTF-16 there).
shortcut_holds() { tr -d '\0' <"$1" | grep -aqF -- "$2"; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZovizOdazododezor'
environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'

"$wine" "$setup" /S >/dev/null 2>&1
"$wineserver" -w
mapfile -t files < <(cd "$folder" && find . -type f | sed 's|^\./||' | sort)
differing=0
for file in "${files[@]}"; do
  cmp -s "$folder/$file" "$target/$file" || { echo "not installed as packed: $file"; differing=$((differing + 1)); }
done
check "all ${#files[@]} files of the folder are installed as packed" test $differing -eq 0
check "the Start-menu entry is there" test -f "$shortcut"
check "the station window's Start-menu entry is there" test -f "$station_shortcut"
check "the station window's entry passes --station" shortcut_holds "$station_shortcut" --station
check "the list of installed programs holds version $version" \
  bash -c "'$wine' reg query '$uninstall_key' /v DisplayVersion 2>/dev/null | grep -q '$version'"
check "the search path holds the installed folder" \
  bash -c "'$wine' reg query '$environment' /v Path 2>/dev/null | grep -qF 'C:\\Program Files\\ZovizOdazododezor'"

installed='C:\Program Files\ZovizOdazododezor\zoviz-cli.exe'
help=$("$wine" "$installed" --help 2>&1 | tr -d '\r')
check "the installed zoviz-cli.exe --help prints its usage" grep -q '^Usage: zoviz-cli' <<<"$help"
# A new prefix session reads the search path the installer wrote: zoviz-cli by its name alone.
"$wineserver" -k
"$wineserver" -w
by_name=$("$wine" cmd /c 'zoviz-cli --help' 2>&1 | tr -d '\r')
check "zoviz-cli runs by its name from a command prompt" grep -q '^Usage: zoviz-cli' <<<"$by_name"
address=$(start_simulator bridge --devices 1,2) || fail "the simulator starts"
lines=$("$wine" "$installed" version --port "$address" 2>version.err | tr -d '\r')
check "the installed zoviz-cli.exe reads two devices' versions through the bridge" test "$(grep -c 'Device' <<<"$lines")" -eq 2
[[ "$(grep -c 'Device' <<<"$lines")" -eq 2 ]] || { echo "$lines"; cat version.err; }
stop_simulators

"$wine" 'C:\Program Files\ZovizOdazododezor\uninstall.exe' /S >/dev/null 2>&1
"$wineserver" -w
# The uninstaller runs a copy of itself from the temporary folder: give it its moment.
for _ in $(seq 50); do [[ -e "$target" ]] || break; sleep 0.2; done
check "the uninstaller leaves nothing of its own behind" test ! -e "$target"
[[ -e "$target" ]] && find "$target" | head
check "the Start-menu entry is removed" test ! -e "$shortcut"
check "the station window's Start-menu entry is removed" test ! -e "$station_shortcut"
check "the program leaves the list of installed programs" bash -c "! '$wine' reg query '$uninstall_key' >/dev/null 2>&1"
check "the search path no longer holds the folder" \
  bash -c "! '$wine' reg query '$environment' /v Path 2>/dev/null | grep -qF 'ZovizOdazododezor'"
finish
