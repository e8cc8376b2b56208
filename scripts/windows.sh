#!/usr/bin/env bash
# The Windows programs, cross-built with MinGW-w64 against the SDK of scripts/windows-sdk.sh:
#   scripts/windows.sh build   zoviz.exe, zoviz-cli.exe and the test programs that run on Windows
#                              (build-windows/), then the portable folder zoviz-<version>-win64/,
#                              its .zip and the installer zoviz-<version>-win64-setup.exe
#                              (build-windows/dist/)
#   scripts/windows.sh test    the tests under Wine (a private Wine prefix per run): the test
#                              programs, the programs through network lines to the Linux
#                              simulator, a COM port, the window, the installer
# The SDK must be complete (scripts/windows-sdk.sh builds it); `test` needs `build` first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
case "$mode" in
  build | test) ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac

if ! "$root/scripts/windows-sdk.sh" --check; then
  echo "windows: the Windows SDK is incomplete; build it with scripts/windows-sdk.sh" >&2
  exit 1
fi
sdk=$("$root/scripts/windows-sdk.sh" --path)
dir=${ZOVIZ_WINDOWS_BUILD:-"$root/build-windows"}
dist="$dir/dist"

if [[ "$mode" == build ]]; then
  # Release: what users get is built as the tests run it.
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x86_64.cmake" -DZOVIZ_WINDOWS_PREFIX="$sdk/prefix" \
    -DZOVIZ_BUILD_WINDOW=ON -DZOVIZ_BUILD_TESTS=ON -DZOVIZ_BUILD_BENCH=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tests/windows/wine.sh" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
  name="zoviz-$version-win64"
  rm -rf "$dist"
  mkdir -p "$dist"
  cmake --install "$dir" --prefix "$dist/$name" --strip >/dev/null
  (cd "$dist" && zip -qr -X "$name.zip" "$name")
  "$root/scripts/windows-installer.sh" "$dist/$name" "$version" "$dist/$name-setup.exe"
  echo "windows: $dist/$name/ ($(du -sh "$dist/$name" | cut -f1)), $name.zip ($(du -h "$dist/$name.zip" | cut -f1)), $name-setup.exe ($(du -h "$dist/$name-setup.exe" | cut -f1))"
  exit 0
fi

[[ -f "$dir/CMakeCache.txt" ]] || { echo "windows: nothing is built in $dir; run $0 build first" >&2; exit 1; }
# The Linux simulator (and the Linux zoviz-cli, the figure Wine's is measured against), built as
# ./test.sh builds them.
"$root/scripts/build.sh" "$root/build" -DZOVIZ_BUILD_WINDOW=ON -DZOVIZ_BUILD_TESTS=ON -DZOVIZ_BUILD_BENCH=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -- zoviz-sim zoviz-cli >/dev/null
export ZOVIZ_LINUX_BUILD="$root/build"
export ZOVIZ_WINDOWS_DIST="$dist"
export ZOVIZ_WINDOWS_SDK_PREFIX="$sdk/prefix"
"$root/tests/windows/left_out.sh" "$dir"
# A Wine prefix of this run's own: what a test installs or maps there goes with it.
# shellcheck source=wine-prefix.sh
source "$root/scripts/wine-prefix.sh"
wine_home=$(mktemp -d)
trap 'wine_prefix_end; rm -rf "$wine_home"' EXIT
wine_prefix_make "$wine_home"
# One server for the whole run, and Wine's own services started by one program run to its end
# before the tests: test programs that start Wine at the same moment can otherwise hang there.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true
cd "$dir"
# A test that still hangs at Wine's start is timed out and run once more; any other failure counts.
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --repeat after-timeout:2
