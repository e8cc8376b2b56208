#!/usr/bin/env bash
# The Windows build's figures (bench/RESULTS.md), after scripts/windows.sh build:
#   scripts/windows-bench.sh
# - the sizes of the SDK, the portable folder, its .zip and the installer;
# - a 64 KiB upgrade at 19200 baud by zoviz-cli against the paced simulator: the Linux build over
#   the pseudo-terminal and over TCP, and zoviz-cli.exe under Wine over the same TCP bridge
#   (bench_program_upgrade);
# - the window's start to its first paint under a virtual X server: the Linux zoviz and zoviz.exe
#   from the portable folder under Wine. The clock runs from starting the program to its window
#   being viewable on the X server (xwininfo), five starts each, the median printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" windows bench screenshot >/dev/null
sdk=$("$root/scripts/windows-sdk.sh" --path)
dir=${ZOVIZ_WINDOWS_BUILD:-"$root/build-windows"}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
dist="$dir/dist"
folder="$dist/zoviz-$version-win64"
[[ -d "$folder" ]] || { echo "windows-bench: no $folder; run scripts/windows.sh build first" >&2; exit 1; }

echo "== sizes"
echo "SDK installed:            $(du -sh "$sdk/prefix" | cut -f1)"
echo "portable folder:          $(du -sh "$folder" | cut -f1) ($(find "$folder" -type f | wc -l) files)"
echo "zip:                      $(du -h "$dist/zoviz-$version-win64.zip" | cut -f1)"
echo "installer:                $(du -h "$dist/zoviz-$version-win64-setup.exe" | cut -f1)"

bench="$root/build-bench"
"$root/scripts/build.sh" "$bench" -DCMAKE_BUILD_TYPE=Release -DZOVIZ_BUILD_TESTS=OFF -DZOVIZ_BUILD_BENCH=ON \
  -- bench_program_upgrade zoviz >/dev/null

# shellcheck source=wine-prefix.sh
source "$root/scripts/wine-prefix.sh"
wine_home=$(mktemp -d)
xvfb_pid=
cleanup() {
  wine_prefix_end
  [[ -z "$xvfb_pid" ]] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$wine_home"
}
trap cleanup EXIT
wine_prefix_make "$wine_home"

echo "== a 64 KiB upgrade at 19200 baud (bench_program_upgrade)"
ZOVIZ_WINE_CLI="$dir/zoviz-cli.exe" "$bench/bench/bench_program_upgrade" \
  --benchmark_counters_tabular=true --benchmark_report_aggregates_only=false

echo "== the window's start to its first paint (Xvfb), median of 5"
display=:93
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
sleep 1
# Keeps Wine's own processes (wineserver, services) running between starts, as on a PC.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
paint_times() { # label, command...
  local label=$1 times=() start pid round
  shift
  # Round 0 is not counted: a fresh Wine prefix builds its font cache at its first window, which
  # a PC does once.
  for round in 0 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    until xwininfo -name ZovizOdazododezor 2>/dev/null | grep -q 'IsViewable'; do sleep 0.01; done
    ((round == 0)) || times+=($((($(date +%s%N) - start) / 1000000)))
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    while xwininfo -name ZovizOdazododezor >/dev/null 2>&1; do sleep 0.05; done
  done
  printf '%-28s %s ms (runs: %s)\n' "$label" "$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)" "${times[*]}"
}
# Each runs in the background job's own process, which it becomes (exec), so that kill ends it.
# shellcheck disable=SC2317
linux_window() { cd "$wine_home" && ZOVIZ_LANG=zh exec "$bench/src/app/zoviz"; }
# shellcheck disable=SC2317
wine_window() { cd "$folder" && ZOVIZ_LANG=zh exec /usr/lib/wine/wine64 zoviz.exe; }
paint_times "Linux zoviz" linux_window
paint_times "zoviz.exe under Wine" wine_window
