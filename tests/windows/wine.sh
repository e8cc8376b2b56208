#!/usr/bin/env bash
# Runs a Windows program under Wine: CTest's emulator in the Windows build, and the tests' way to
# start zoviz.exe and zoviz-cli.exe. The SDK's Qt DLLs and the MinGW runtime are found through
# WINEPATH, Qt's plugins through the SDK, so a test program needs no copies beside it.
#   WINEPREFIX                the Wine prefix (scripts/windows.sh test makes a private one per run)
#   ZOVIZ_WINDOWS_SDK_PREFIX  the SDK's prefix (default: scripts/windows-sdk.sh --path)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?wine.sh: set WINEPREFIX to a Wine prefix of the test run}"
prefix=${ZOVIZ_WINDOWS_SDK_PREFIX:-$("$root/scripts/windows-sdk.sh" --path)/prefix}
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
export WINEPATH="$(windows_path "$prefix/bin");$(windows_path "$runtime");$(windows_path /usr/x86_64-w64-mingw32/lib)"
export WINEDEBUG=${WINEDEBUG:--all}
# Wine keeps the QT_ variables of Linux from its programs, so that a Linux desktop's Qt settings
# do not reach Windows' Qt: a test's platform (offscreen) is handed over as Qt's own option.
if [[ -n "${QT_QPA_PLATFORM:-}" && $# -gt 0 ]]; then
  program=$1
  shift
  set -- "$program" -platform "$QT_QPA_PLATFORM" "$@"
fi
exec /usr/lib/wine/wine64 "$@"
