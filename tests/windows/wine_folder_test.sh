#!/usr/bin/env bash
# The portable folder zoviz-<version>-win64/ that scripts/windows.sh build made, as a user unzips
# it on a PC that has nothing else:
#   wine_folder_test.sh SOURCE_DIR
# Both programs carry the icon and the version; zoviz.exe is a window program (no console opens)
# and zoviz-cli.exe a console one; every DLL that a program or a DLL of the folder imports is in
# the folder or is Windows' own, and every DLL in it is imported by something; the plugins the
# window loads and the licences are there; zoviz-cli.exe and zoviz.exe start from the folder with
# no SDK on Wine's search path. Needs WINEPREFIX and ZOVIZ_WINDOWS_DIST.
set -uo pipefail
source=$(cd "$1" && pwd)
: "${ZOVIZ_WINDOWS_DIST:?the folder scripts/windows.sh build made}"
wine=/usr/lib/wine/wine64
objdump=x86_64-w64-mingw32-objdump

# shellcheck source=../package/checks.sh
source "$source/tests/package/checks.sh"

version=$(sed -n 's/^project(ZovizOdazododezor VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
folder="$ZOVIZ_WINDOWS_DIST/zoviz-$version-win64"
check "the portable folder is named after the version $version" test -d "$folder"
check "its .zip is there" test -s "$ZOVIZ_WINDOWS_DIST/zoviz-$version-win64.zip"
check "the .zip holds the folder" bash -c "unzip -l '$ZOVIZ_WINDOWS_DIST/zoviz-$version-win64.zip' | grep -q 'zoviz-$version-win64/zoviz.exe'"
[[ -d "$folder" ]] || finish

subsystem() { "$objdump" -p "$1" | sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p'; }
check "zoviz.exe is a window program (no console opens with it)" test "$(subsystem "$folder/zoviz.exe")" = "(Windows GUI)"
check "zoviz-cli.exe is a console program" test "$(subsystem "$folder/zoviz-cli.exe")" = "(Windows CUI)"
for program in zoviz.exe zoviz-cli.exe; do
  check "$program carries the version $version" bash -c "strings -el '$folder/$program' | grep -qx '$version'"
  check "$program carries an icon" bash -c "$objdump -h '$folder/$program' | grep -q '\\.rsrc'"
done

# What the folder's programs and DLLs import, and what Windows provides: a fresh prefix's system32,
# and the API sets (api-ms-win-*, ext-ms-*), which Windows itself resolves to its own DLLs.
imports() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
system32="$WINEPREFIX/drive_c/windows/system32"
declare -A needed=()
while read -r binary; do
  while read -r dll; do
    lower=${dll,,}
    needed[$lower]=1
    [[ "$lower" == api-ms-win-* || "$lower" == ext-ms-* ]] && continue
    if ! find "$folder" -maxdepth 1 -iname "$dll" | grep -q . && [[ ! -e "$system32/$lower" ]]; then
      fail "$(basename "$binary") imports $dll, which is neither in the folder nor Windows' own"
    fi
  done < <(imports "$binary")
done < <(find "$folder" -iname '*.exe' -o -iname '*.dll')
while read -r dll; do
  name=$(basename "$dll")
  check "$name is imported by a program or a DLL of the folder" test -n "${needed[${name,,}]:-}"
done < <(find "$folder" -maxdepth 1 -iname '*.dll')
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll; do
  check "the window's plugin $plugin is there" test -f "$folder/$plugin"
done
for licence in README.txt ZovizOdazododezor-MIT.txt GPL-3.0.txt LGPL-3.0.txt Apache-2.0-OpenSSL.txt \
  GCC-runtime-libraries.txt mingw-w64-winpthreads.txt; do
  check "LICENSES/$licence is there" test -s "$folder/LICENSES/$licence"
done
check "the licences say the whole is conveyed under the GPL-3.0" grep -q 'GNU General Public License' "$folder/LICENSES/README.txt"

# From the folder alone: nothing of the SDK on the search path.
unset WINEPATH
help=$(cd "$folder" && "$wine" zoviz-cli.exe --help 2>&1 | tr -d '\r')
check "the folder's zoviz-cli.exe runs by itself" grep -q '^Usage: zoviz-cli' <<<"$help"
[[ "$help" == *Usage:* ]] || echo "$help" | head -5
# --version and --help on the console, without a window or a display (no xvfb-run here).
for program in zoviz zoviz-cli; do
  said=$(cd "$folder" && timeout 60 "$wine" "$program.exe" --version 2>&1 | tr -d '\r')
  check "$program.exe --version prints '$program $version': $said" test "$said" = "$program $version"
done
help=$(cd "$folder" && timeout 60 "$wine" zoviz.exe --help 2>&1 | tr -d '\r')
check "zoviz.exe --help names -zeq, --lang and ZOVIZ_EXTRA_PORTS's ';'" \
  bash -c "grep -q -- '-zeq' <<<\"\$1\" && grep -q -- '--lang zh|en' <<<\"\$1\" && grep -q \"separated by ';'\" <<<\"\$1\"" _ "$help"
# The window under a virtual display: still running after 5 s, no plugin missing.
(cd "$folder" && timeout 8 xvfb-run -a "$wine" zoviz.exe >"$ZOVIZ_WINDOWS_DIST/window-start.log" 2>&1)
status=$?
check "the folder's zoviz.exe starts and keeps running (ended by the test's timeout)" test $status -eq 124
if [[ $status -ne 124 ]]; then
  echo "zoviz.exe ended with $status:"
  head -20 "$ZOVIZ_WINDOWS_DIST/window-start.log"
fi
finish
