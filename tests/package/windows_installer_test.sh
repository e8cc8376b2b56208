#!/usr/bin/env bash
# The Windows installer, made by scripts/windows-installer.sh and run under Wine as a user runs it:
#   windows_installer_test.sh SOURCE_DIR
# The portable folder it packs holds stand-in programs (built here with MinGW-w64: they print their
# name and arguments), so the installer's own work is what is checked: a silent install into
# Program Files, the files byte for byte, zoviz-cli.exe on the search path, the Start-menu entries
# (the window, and the station window with --station), the entry in the list of installed
# programs; then a silent uninstall that removes all of it, puts the search path back as it was
# and keeps a file the user added.
set -uo pipefail

source=$(cd "$1" && pwd)
tmp=$(mktemp -d)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# shellcheck source=../../scripts/wine-prefix.sh
source "$source/scripts/wine-prefix.sh"
cleanup() {
  wine_prefix_end
  rm -rf "$tmp"
}
trap cleanup EXIT

# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"

# The portable folder, with a subfolder as Qt's plugins have.
folder="$tmp/zoviz-9.8.7-win64"
mkdir -p "$folder/platforms"
cat >"$tmp/stand-in.c" <<'EOF'
#include <stdio.h>
int main(int argc, char **argv)
{
    printf("stand-in");
    for (int i = 1; i < argc; ++i)
        printf(" %s", argv[i]);
    printf("\n");
    return 0;
}
EOF
if ! x86_64-w64-mingw32-gcc-posix -O1 -o "$folder/zoviz-cli.exe" "$tmp/stand-in.c"; then
  fail "the stand-in program does not build"
  finish
fi
cp "$folder/zoviz-cli.exe" "$folder/zoviz.exe"
printf 'not a real plugin\n' >"$folder/platforms/qwindows.dll"
cp "$source/LICENSE" "$folder/LICENSE.txt"
installed=(zoviz.exe zoviz-cli.exe LICENSE.txt platforms/qwindows.dll)

setup="$tmp/zoviz-9.8.7-win64-setup.exe"
if ! "$source/scripts/windows-installer.sh" "$folder" 9.8.7 "$setup" >"$tmp/makensis.log" 2>&1; then
  cat "$tmp/makensis.log"
  fail "the installer is not made"
  finish
fi
check "the installer is a 64-bit Windows program" bash -c "file '$setup' | grep -q 'PE32+'"

wine_prefix_make "$tmp"
environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZovizOdazododezor'
search_path() { "$wine" reg query "$environment" /v Path 2>/dev/null | sed -n 's/.*REG_EXPAND_SZ *//p' | tr -d '\r'; }
path_before=$(search_path)
check "the prefix has a search path" test -n "$path_before"

target="$WINEPREFIX/drive_c/Program Files/ZovizOdazododezor"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZovizOdazododezor.lnk"
station_shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZovizOdazododezor 批量升级.lnk"
# shortcut_holds LINK TEXT: the shortcut names TEXT (its target, its arguments), in any of the
# shortcut's encodings (the arguments are UTF-16 there).
shortcut_holds() { tr -d '\0' <"$1" | grep -aqF -- "$2"; }
install() {
  "$wine" "$setup" /S >/dev/null 2>&1
  "$wineserver" -w
}
uninstall() {
  # The uninstaller runs a copy of itself from the temporary folder and returns at once.
  "$wine" "C:\\Program Files\\ZovizOdazododezor\\uninstall.exe" /S >/dev/null 2>&1
  "$wineserver" -w
}

install
for file in "${installed[@]}"; do
  check "$file is installed as packed" cmp -s "$folder/$file" "$target/$file"
done
check "the uninstaller is installed" test -f "$target/uninstall.exe"
check "the Start-menu entry is there" test -f "$shortcut"
check "the station window's Start-menu entry is there" test -f "$station_shortcut"
check "the station window's entry starts zoviz.exe" shortcut_holds "$station_shortcut" 'ZovizOdazododezor\zoviz.exe'
check "the station window's entry passes --station" shortcut_holds "$station_shortcut" --station
output=$("$wine" "C:\\Program Files\\ZovizOdazododezor\\zoviz-cli.exe" --help 2>/dev/null | tr -d '\r')
check "the installed zoviz-cli.exe runs" test "$output" = "stand-in --help"
check "the search path gains the folder once, at its end" \
  test "$(search_path)" = "$path_before;C:\\Program Files\\ZovizOdazododezor"
entry=$("$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
for value in "DisplayName    REG_SZ    ZovizOdazododezor" "DisplayVersion    REG_SZ    9.8.7" \
  'UninstallString    REG_SZ    "C:\Program Files\ZovizOdazododezor\uninstall.exe"'; do
  check "the list of installed programs holds $value" grep -qF "$value" <<<"$entry"
done

# Installed again over itself: the search path still names the folder once.
install
check "a second install adds nothing to the search path" \
  test "$(search_path)" = "$path_before;C:\\Program Files\\ZovizOdazododezor"

printf 'port=COM3\n' >"$target/my-notes.txt"
uninstall
for file in "${installed[@]}" uninstall.exe; do
  check "$file is removed" test ! -e "$target/$file"
done
check "the emptied plugin folder is removed" test ! -e "$target/platforms"
check "a file the user put there is kept" test -f "$target/my-notes.txt"
check "the Start-menu entry is removed" test ! -e "$shortcut"
check "the station window's Start-menu entry is removed" test ! -e "$station_shortcut"
check "the search path is as it was" test "$(search_path)" = "$path_before"
check "the program leaves the list of installed programs" bash -c "! '$wine' reg query '$uninstall_key' >/dev/null 2>&1"

rm "$target/my-notes.txt"
install
uninstall
check "with nothing of the user's, the whole folder goes" test ! -e "$target"
finish
