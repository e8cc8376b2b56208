#!/usr/bin/env bash
# Shows hands-free flashing without hardware: a simulated bench (zoviz-sim --bench) plugs
# controllers into one line and pulls them out on a schedule (tools/sim/bench-demo.txt), and
# zoviz-cli upgrade --watch flashes each one as it appears, in this terminal, until Ctrl-C.
# Usage: scripts/demo-hands-free.sh [BUILD_DIR]   (run.sh --demo-hands-free calls it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-"$root/build"}" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/zoviz-hands-free.XXXXXX")
link="$work/bench-line"
sim_pid=""
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$work/received"
head -c 65536 /dev/urandom >"$work/motor-2.4.bin"
# The bench's log (every frame, every plug and pull) goes to a file of its own.
"$build/tools/sim/zoviz-sim" --bench "$root/tools/sim/bench-demo.txt" --link "$link" --baud 19200 \
  --flashed-app 2.4.0.0 --store "$work/received" >/dev/null 2>"$work/bench.log" &
sim_pid=$!
for _ in $(seq 50); do [[ -e "$link" ]] && break; sleep 0.1; done
[[ -e "$link" ]] || { echo "The simulator did not start." >&2; exit 1; }

cat <<MSG
Hands-free demo: a simulated bench on $link plugs controllers in under ID 1, one after another
(tools/sim/bench-demo.txt): one to flash, one that runs 2.4.0.0 already, one pulled out in the
middle of its flash and plugged back. Each 64 KiB flash takes about 40 seconds at 19200 baud.
The report is replaced after each result: $work/report.json
Press Ctrl-C to end the run.

MSG
"$build/tools/cli/zoviz-cli" upgrade --watch --port "$link" --id 1 --expect-app 2.4.0.0 \
  --report "$work/report.json" --bell "$work/motor-2.4.bin" || true
