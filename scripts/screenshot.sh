#!/usr/bin/env bash
# Takes a screenshot of the window: starts the already built program under a virtual X
# server, waits for its window, grabs the screen, crops it to the window and saves it.
# Builds nothing.
#
# Usage: scripts/screenshot.sh OUT.png [program arguments...]
#          e.g. scripts/screenshot.sh /tmp/window.png -zeq
#        scripts/screenshot.sh --station-run OUT.png [program arguments...]
#          the station window in the middle of a run against two simulators, e.g.
#          scripts/screenshot.sh --station-run packaging/screenshots/station-en.png --lang en
#
# --station-run starts two zoviz-sim lines at 19200 baud (line-a: controllers 1, 2 and 3, the
# first already on 2.4.0.0; line-b: controllers 1 and 2, each refusing its first end frame), writes
# a plan of both lines with a 16 KiB image, and runs `zoviz --station` as an operator would, by
# keyboard (xdotool): 打开计划… with that plan, 预期版本 2.4.0.0, 跳过已是该版本的控制器, a report
# file, 开始. The grab comes ZOVIZ_SHOT_RUN_WAIT seconds later: one controller current, one
# flashed, one refused, two halfway.
#
# Environment:
#   ZOVIZ_BIN            the program to run (default: build/src/app/zoviz in the repository)
#   ZOVIZ_SIM            the simulator, for --station-run (default: tools/sim/zoviz-sim of the
#                        build ZOVIZ_BIN belongs to)
#   ZOVIZ_SHOT_WAIT      seconds to wait for the window to appear (default 30)
#   ZOVIZ_SHOT_RUN_WAIT  seconds from 开始 to the grab, for --station-run (default 15; a controller
#                        takes about 10 s)
# Needs Xvfb, xauth, xwininfo (x11-utils), ImageMagick, a CJK font and xdotool; whatever of these
# is missing is installed through apt-get first.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
window_title="ZovizOdazododezor"

usage() {
  echo "usage: $0 [--station-run] OUT.png [program arguments...]" >&2
  exit 2
}

# The program's and the simulators' processes, and the folder of their files, for stop_all at exit.
shot_pid=""
shot_log=""
sim_pids=()
run_dir=""

stop_all() {
  local pid
  for pid in "$shot_pid" "${sim_pids[@]}"; do
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  [[ -z "$shot_log" ]] || rm -f "$shot_log"
  [[ -z "$run_dir" ]] || rm -rf "$run_dir"
}

# Prints its words and the program's output, and fails.
die() {
  echo "$*" >&2
  if [[ -n "$shot_log" && -s "$shot_log" ]]; then
    echo "the program's output:" >&2
    cat "$shot_log" >&2
  fi
  exit 1
}

# Waits until a mapped top-level window carries the program's title ("批量升级 - ZovizOdazododezor"
# for the station window) and prints its id. Qt also makes a hidden 1x1 window of the same title,
# listed before or after the real one: every candidate is asked.
find_window() {
  local pid=$1 wait_s=${ZOVIZ_SHOT_WAIT:-30} candidate tries
  tries=$((wait_s * 5))
  while ((tries-- > 0)); do
    kill -0 "$pid" 2>/dev/null || die "the program ended before its window appeared"
    for candidate in $(xwininfo -root -tree 2>/dev/null |
      grep -E "^ *0x[0-9a-f]+ \"([^\"]* - )?$window_title\"" | awk '{ print $1 }'); do
      if xwininfo -id "$candidate" 2>/dev/null | grep -q 'Map State: IsViewable'; then
        echo "$candidate"
        return
      fi
    done
    sleep 0.2
  done
  die "no window titled $window_title appeared within ${wait_s}s"
}

# Grabs the screen and saves the part window id covers as out: a PNG of 256 colours without
# metadata, a quarter of the size and the same to the eye (a form has few colours).
grab() {
  local id=$1 out=$2 info x y w h full
  local small=(-strip -dither None -colors 256 -define png:compression-level=9)
  info=$(xwininfo -id "$id")
  x=$(awk -F: '/Absolute upper-left X/ { gsub(/ /, "", $2); print $2 }' <<<"$info")
  y=$(awk -F: '/Absolute upper-left Y/ { gsub(/ /, "", $2); print $2 }' <<<"$info")
  w=$(awk -F: '/^ *Width/ { gsub(/ /, "", $2); print $2 }' <<<"$info")
  h=$(awk -F: '/^ *Height/ { gsub(/ /, "", $2); print $2 }' <<<"$info")
  full=$(mktemp --suffix=.png)
  import -window root "$full"
  if [[ "$x$y$w$h" =~ ^[0-9]+$ ]] && ((w > 0 && h > 0)); then
    convert "$full" -crop "${w}x${h}+${x}+${y}" +repage "${small[@]}" "PNG8:$out"
  else
    echo "could not read the window's place; saving the whole screen" >&2
    convert "$full" "${small[@]}" "PNG8:$out"
  fi
  rm -f "$full"
  echo "$out"
}

# How many windows of the program are on the screen (the window, and a dialog while one is open).
visible_windows() {
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l
}

# Waits up to 10 s until the program shows count windows; fails with what it waited for.
await_windows() {
  local pid=$1 count=$2 what=$3 tries=50
  while (($(visible_windows "$pid") != count)); do
    ((tries-- > 0)) || die "$what"
    sleep 0.2
  done
}

# Starts a simulator with a link named path and waits for its first line (the line is there).
start_simulator() {
  local sim=$1 path=$2 log=$3
  shift 3
  "$sim" --link "$path" "$@" >"$log.out" 2>"$log" &
  sim_pids+=($!)
  local tries=50
  until [[ -s "$log.out" ]]; do
    ((tries-- > 0)) || die "the simulator $path did not start: $(cat "$log")"
    sleep 0.1
  done
}

# Waits up to seconds until log holds an upgrade request (the station's first frame to a
# controller it flashes).
await_upgrade_request() {
  local log=$1 seconds=$2 tries
  tries=$((seconds * 5))
  until grep -q '^rx 0x0081' "$log"; do
    ((tries-- > 0)) || die "no upgrade request reached ${log##*/} within ${seconds}s: the run did not start"
    sleep 0.2
  done
}

# Runs inside the virtual X server: start, wait, grab, crop, stop.
shoot() {
  local out=$1 bin=$2
  shift 2
  shot_log=$(mktemp)
  trap stop_all EXIT
  # The program must draw on this X server, not offscreen.
  unset QT_QPA_PLATFORM
  "$bin" "$@" >"$shot_log" 2>&1 &
  shot_pid=$!
  local id
  id=$(find_window "$shot_pid")
  # Let the first paint and the start-up work finish.
  sleep 1.5
  grab "$id" "$out"
}

# The station window in a run, driven by keyboard as described at the top.
shoot_station_run() {
  local out=$1 bin=$2 sim=$3
  shift 3
  shot_log=$(mktemp)
  trap stop_all EXIT
  unset QT_QPA_PLATFORM
  # Qt's own file dialog, whatever desktop the caller runs in: its file name field has the focus.
  unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME
  # Short paths, as they show in the rows.
  run_dir=$(mktemp -d /tmp/bench.XXX)
  local a="$run_dir/line-a" b="$run_dir/line-b"
  start_simulator "$sim" "$a" "$run_dir/sim-a.log" --devices 1,2,3 --baud 19200 --flashed-app 2.4.0.0 \
    --version 1:1.0.0.1:2.4.0.0:C0DE0001
  start_simulator "$sim" "$b" "$run_dir/sim-b.log" --devices 1,2 --baud 19200 --flashed-app 2.4.0.0 \
    --refuse-end 1
  head -c 16384 /dev/urandom >"$run_dir/motor-2.4.bin"
  {
    echo "port,id,image"
    printf '%s,%s,motor-2.4.bin\n' "$a" 1 "$a" 2 "$a" 3 "$b" 1 "$b" 2
  } >"$run_dir/bench.csv"

  # The claims of this run's own, so that no other program's claim can stand in its way.
  ZOVIZ_PORT_CLAIM_DIR="$run_dir/claims" "$bin" --station "$@" >"$shot_log" 2>&1 &
  shot_pid=$!
  local id
  id=$(find_window "$shot_pid")
  sleep 1.5
  # The pointer off the window, so that nothing shows hovered; the keyboard to the window (there is
  # no window manager to give it): its first field, the port list, takes the focus.
  xdotool mousemove 1023 767
  xdotool windowfocus --sync "$id"
  sleep 0.5
  # Port list, IDs, 添加线路, 删除线路, 本线路固件…, the empty lines table: 打开计划….
  xdotool key --delay 100 Tab Tab Tab Tab Tab Tab space
  await_windows "$shot_pid" 2 "the plan's file dialog did not open"
  sleep 0.5
  xdotool type --delay 20 "$run_dir/bench.csv"
  xdotool key Return
  await_windows "$shot_pid" 1 "the plan's file dialog did not close"
  # The keyboard back to the window, where 打开计划… still has the focus.
  xdotool windowfocus --sync "$id"
  sleep 0.5
  # From 打开计划…: 保存计划…, the image for all lines, 浏览…, 预期版本.
  xdotool key --delay 100 Tab Tab Tab Tab
  xdotool type --delay 20 2.4.0.0
  # 跳过已是该版本的控制器 (on once a version is given), 免手动, 端口丢失后等待, 报告文件.
  xdotool key --delay 100 Tab space Tab Tab Tab
  xdotool type --delay 20 "$run_dir/report.json"
  # 浏览…, 开始.
  xdotool key --delay 100 Tab Tab space
  await_upgrade_request "$run_dir/sim-a.log" 10
  await_upgrade_request "$run_dir/sim-b.log" 10
  sleep "${ZOVIZ_SHOT_RUN_WAIT:-15}"
  grab "$id" "$out"
}

if [[ "${1:-}" == "--inside" ]]; then
  shift
  shoot "$@"
  exit 0
fi
if [[ "${1:-}" == "--inside-station-run" ]]; then
  shift
  shoot_station_run "$@"
  exit 0
fi

station_run=false
if [[ "${1:-}" == "--station-run" ]]; then
  station_run=true
  shift
fi
(($# >= 1)) || usage
out=$1
shift
[[ "$out" == *.png ]] || usage
bin=${ZOVIZ_BIN:-"$root/build/src/app/zoviz"}
if [[ ! -x "$bin" ]]; then
  echo "$bin is not built (build it, or name another with ZOVIZ_BIN)" >&2
  exit 1
fi
# Absolute paths, since the program's working directory is the caller's but xvfb-run's is not ours.
out=$(realpath -m "$out")
bin=$(realpath "$bin")
mkdir -p "$(dirname "$out")"

"$root/scripts/install-deps.sh" screenshot
if ! $station_run; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$out" "$bin" "$@"
fi
# The simulator beside the program: build/src/app/zoviz and build/tools/sim/zoviz-sim.
sim=${ZOVIZ_SIM:-"$(dirname "$bin")/../../tools/sim/zoviz-sim"}
if [[ ! -x "$sim" ]]; then
  echo "$sim is not built (build it, or name another with ZOVIZ_SIM)" >&2
  exit 1
fi
sim=$(realpath "$sim")
exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside-station-run "$out" "$bin" "$sim" "$@"
