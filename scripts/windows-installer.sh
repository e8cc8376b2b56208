#!/usr/bin/env bash
# Makes the Windows installer of a portable folder with NSIS (packaging/windows/installer.nsi):
#   scripts/windows-installer.sh FOLDER VERSION SETUP.exe
# It installs every file of FOLDER into Program Files, and its uninstaller deletes exactly those
# files and then their folders, where empty: a file the user added stays.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
(($# == 3)) || { echo "usage: $0 FOLDER VERSION SETUP.exe" >&2; exit 2; }
folder=$(cd "$1" && pwd)
version=$2
setup=$3
[[ -f "$folder/zoviz.exe" && -f "$folder/zoviz-cli.exe" ]] ||
  { echo "windows-installer: $folder holds no zoviz.exe and zoviz-cli.exe" >&2; exit 1; }

lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
files="$lists/files.nsh"
remove="$lists/remove.nsh"
: >"$files"
: >"$remove"
while read -r sub; do
  sub=${sub#.}
  sub=${sub#/}
  win=${sub//\//\\}
  echo "SetOutPath \"\$INSTDIR${win:+\\$win}\"" >>"$files"
  while read -r file; do
    file=${file#./}
    echo "File \"$folder/${sub:+$sub/}$file\"" >>"$files"
    echo "Delete \"\$INSTDIR\\${win:+$win\\}$file\"" >>"$remove"
  done < <(cd "$folder/${sub:-.}" && find . -maxdepth 1 -type f | sort)
done < <(cd "$folder" && find . -type d | sort)
echo "SetOutPath \"\$INSTDIR\"" >>"$files"
# Deepest folders first, each only when empty.
while read -r sub; do
  sub=${sub#./}
  echo "RMDir \"\$INSTDIR\\${sub//\//\\}\"" >>"$remove"
done < <(cd "$folder" && find . -mindepth 1 -type d | sort -r)

# The licence page: the folder's account of its licences and the GPL-3.0 the whole is conveyed
# under, where the folder has them (the real distribution); the project's own licence otherwise.
licence="$root/LICENSE"
if [[ -f "$folder/LICENSES/README.txt" && -f "$folder/LICENSES/GPL-3.0.txt" ]]; then
  licence="$lists/licence.txt"
  { cat "$folder/LICENSES/README.txt"; printf '\n\n'; cat "$folder/LICENSES/GPL-3.0.txt"; } >"$licence"
fi
makensis -V2 -DVERSION="$version" -DOUTFILE="$setup" -DLICENSE="$licence" \
  -DICON="$root/src/window/resources/Configurator.ico" -DFILES="$files" -DREMOVE="$remove" \
  "$root/packaging/windows/installer.nsi"
