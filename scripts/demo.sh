#!/usr/bin/env bash
# Tries the window without hardware: a simulated line of three motor controllers on a
# pseudo-terminal, listed in the window's port list, and sample firmware files to upgrade with.
# The simulator paces the line at 19200 baud, as controllers at the bench answer, and the
# sample image is 16 KiB: an upgrade takes about ten seconds, as on the real line.
# Usage: scripts/demo.sh [BUILD_DIR] [launcher...]   (run.sh --demo calls it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-"$root/build"}" && pwd) # absolute: the window starts in the firmware folder
shift || true
launch=("$@")

work=$(mktemp -d "${TMPDIR:-/tmp}/zoviz-demo.XXXXXX")
link="$work/simulated-controllers"
sim_pid=""
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Sample firmware: a plain image and, when the command-line tool is built, its encrypted file.
mkdir -p "$work/firmware" "$work/received"
head -c 16384 /dev/urandom >"$work/firmware/demo-motor.bin"
if [[ -x "$build/tools/cli/zoviz-cli" ]]; then
  "$build/tools/cli/zoviz-cli" enc encrypt "$work/firmware/demo-motor.bin" --type 1 >/dev/null
fi

# The controllers' motors take 400 ms to follow a set-point, so the live view has curves to show.
"$build/tools/sim/zoviz-sim" --devices 1,2,3 --link "$link" --store "$work/received" --baud 19200 \
  --motor-lag 400 --quiet \
  >/dev/null &
sim_pid=$!
for _ in $(seq 50); do [[ -e "$link" ]] && break; sleep 0.1; done
[[ -e "$link" ]] || { echo "The simulator did not start." >&2; exit 1; }

cat <<MSG
Demo: three simulated motor controllers (IDs 1, 2, 3) on $link
  1. In the port list, choose "$link" and press Open.
  2. Press 查询 (query): each controller answers with its versions.
  3. Choose a firmware file with "...": $work/firmware/ holds demo-motor.bin and demo-motor.bin.enc.
     Press 升级 (upgrade) and watch the bar: at the line's 19200 baud the 16 KiB image takes
     about ten seconds. The received images land in $work/received/.
  4. The parameter and data-exchange controls are live too (the window runs with -zeq).
  5. Menu 工具 → 实时数据… and 开始 (start): the motor's speed, current, temperature and voltage
     move on charts; choose 速度环 (speed loop) and move its slider in the main window.
MSG

cd "$work/firmware"
ZOVIZ_EXTRA_PORTS="$link${ZOVIZ_EXTRA_PORTS:+:$ZOVIZ_EXTRA_PORTS}" "${launch[@]}" "$build/src/app/zoviz" -zeq
