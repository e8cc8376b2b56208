#!/usr/bin/env bash
# A COM port under Wine: COM7 mapped onto the pseudo-terminal of the Linux simulator, in a Wine
# prefix of this test's own (Wine reads its port map when the prefix starts):
#   wine_com_port_test.sh SOURCE_DIR ZOVIZ_CLI_EXE WINDOW_PORT_LIST_EXE
# zoviz-cli.exe ports and the window list COM7; zoviz-cli.exe opens it and its version query
# reaches the device (read from the simulator's log). Reading the answer is left out: Wine's
# WaitCommEvent on a pseudo-terminal ends at once with ERROR_OPERATION_ABORTED while nothing is
# queued (the modem-line calls it needs fail there), so Qt's Windows serial backend never reads.
# Needs ZOVIZ_LINUX_BUILD (the Linux build with zoviz-sim).
set -uo pipefail
source=$(cd "$1" && pwd)
cli_exe=$2
port_list_exe=$3
: "${ZOVIZ_LINUX_BUILD:?the Linux build folder (zoviz-sim)}"
sim="$ZOVIZ_LINUX_BUILD/tools/sim/zoviz-sim"
wine="$source/tests/windows/wine.sh"
wineserver=/usr/lib/wine/wineserver

# shellcheck source=../package/checks.sh
source "$source/tests/package/checks.sh"
# shellcheck source=../../scripts/wine-prefix.sh
source "$source/scripts/wine-prefix.sh"

tmp=$(mktemp -d)
cleanup() {
  wine_prefix_end
  [[ -n "${sim_pid:-}" ]] && kill "$sim_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
cd "$tmp" || exit 1

"$sim" --devices 1 >sim.out 2>sim.log &
sim_pid=$!
for _ in $(seq 100); do
  terminal=$(head -n 1 sim.out 2>/dev/null)
  [[ -n "$terminal" ]] && break
  sleep 0.1
done
[[ "$terminal" == /dev/* ]] || { cat sim.log; fail "the simulator starts on a pseudo-terminal"; finish; }

wine_prefix_make "$tmp"
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$terminal" /f >/dev/null 2>&1
# The prefix starts again and maps the port.
"$wineserver" -k
"$wineserver" -w

ports=$("$wine" "$cli_exe" ports 2>ports.err | tr -d '\r')
check "zoviz-cli.exe ports exits 0" test "${PIPESTATUS[0]}" -eq 0
check "zoviz-cli.exe ports lists COM7" grep -q '^COM7\b' <<<"$ports"
[[ "$ports" == *COM7* ]] || { echo "ports printed:"; echo "$ports"; cat ports.err; }

window_ports=$(QT_QPA_PLATFORM=offscreen "$wine" "$port_list_exe" 2>window.err | tr -d '\r')
check "the window lists COM7" grep -qx 'COM7' <<<"$window_ports"
[[ "$window_ports" == *COM7* ]] || { echo "the window listed:"; echo "$window_ports"; cat window.err; }

"$wine" "$cli_exe" version --port COM7 --wait 1000 >version.out 2>version.err
status=$?
check "zoviz-cli.exe opens COM7 (not exit 5, the port could not be opened)" test $status -ne 5
[[ $status -ne 5 ]] || cat version.err
check "the version query reaches the device" grep -q 'rx 0x0080 to 255/255' sim.log
echo "left out: reading the device's answer on COM7 (Wine's WaitCommEvent on a pseudo-terminal ends with ERROR_OPERATION_ABORTED while nothing is queued, so Qt's Windows serial backend never reads; a real COM port is not affected)"
finish
