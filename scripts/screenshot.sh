#!/usr/bin/env bash
# Takes a screenshot of the window: starts the already built program under a virtual X
# server, waits for its window, grabs the screen, crops it to the window and saves it.
# Builds nothing.
#
# Usage: scripts/screenshot.sh OUT.png [program arguments...]
#   e.g. scripts/screenshot.sh /tmp/window.png -zeq
# Environment:
#   ZOVIZ_BIN        the program to run (default: build/src/app/zoviz in the repository)
#   ZOVIZ_SHOT_WAIT  seconds to wait for the window to appear (default 30)
# Needs Xvfb, xauth, xwininfo (x11-utils), ImageMagick and a CJK font; whatever of these is
# missing is installed through apt-get first.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
window_title="ZovizOdazododezor"

usage() {
  echo "usage: $0 OUT.png [program arguments...]" >&2
  exit 2
}

# The program's process and the file that keeps its output, for stop_program at exit.
shot_pid=""
shot_log=""

stop_program() {
  if [[ -n "$shot_pid" ]] && kill -0 "$shot_pid" 2>/dev/null; then
    kill "$shot_pid" 2>/dev/null || true
    wait "$shot_pid" 2>/dev/null || true
  fi
  [[ -z "$shot_log" ]] || rm -f "$shot_log"
}

# Runs inside the virtual X server: start, wait, grab, crop, stop.
shoot() {
  local out=$1 bin=$2
  shift 2
  local wait_s=${ZOVIZ_SHOT_WAIT:-30}
  shot_log=$(mktemp)
  trap stop_program EXIT
  # The program must draw on this X server, not offscreen.
  unset QT_QPA_PLATFORM
  "$bin" "$@" >"$shot_log" 2>&1 &
  shot_pid=$!
  local pid=$shot_pid log=$shot_log

  # Wait until a mapped top-level window carries the program's title (the station window's is
  # "批量升级 - ZovizOdazododezor"). Qt also makes a hidden
  # 1x1 window of the same title, listed before or after the real one: every candidate is asked.
  local id="" candidate tries=$((wait_s * 5))
  while ((tries-- > 0)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the program ended before its window appeared; its output:" >&2
      cat "$log" >&2
      exit 1
    fi
    for candidate in $(xwininfo -root -tree 2>/dev/null |
      grep -E "^ *0x[0-9a-f]+ \"([^\"]* - )?$window_title\"" | awk '{ print $1 }'); do
      if xwininfo -id "$candidate" 2>/dev/null | grep -q 'Map State: IsViewable'; then
        id=$candidate
        break
      fi
    done
    [[ -z "$id" ]] || break
    sleep 0.2
  done
  if [[ -z "$id" ]]; then
    echo "no window titled $window_title appeared within ${wait_s}s; the program's output:" >&2
    cat "$log" >&2
    exit 1
  fi
  # Let the first paint and the start-up work finish.
  sleep 1.5

  local info x y w h
  info=$(xwininfo -id "$id")
  x=$(awk -F: '/Absolute upper-left X/ { gsub(/ /, "", $2); print $2 }' <<<"$info")
  y=$(awk -F: '/Absolute upper-left Y/ { gsub(/ /, "", $2); print $2 }' <<<"$info")
  w=$(awk -F: '/^ *Width/ { gsub(/ /, "", $2); print $2 }' <<<"$info")
  h=$(awk -F: '/^ *Height/ { gsub(/ /, "", $2); print $2 }' <<<"$info")

  local full
  full=$(mktemp --suffix=.png)
  import -window root "$full"
  if [[ "$x$y$w$h" =~ ^[0-9]+$ ]] && ((w > 0 && h > 0)); then
    convert "$full" -crop "${w}x${h}+${x}+${y}" +repage "$out"
  else
    echo "could not read the window's place; saving the whole screen" >&2
    cp "$full" "$out"
  fi
  rm -f "$full"
  echo "$out"
}

if [[ "${1:-}" == "--inside" ]]; then
  shift
  shoot "$@"
  exit 0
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
exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$out" "$bin" "$@"
