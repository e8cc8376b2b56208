#!/usr/bin/env bash
# zoviz-cli.exe under Wine, end to end through network lines (tcp://) to the Linux simulator, as a
# Windows PC reaches a serial device server:
#   wine_cli_tcp_test.sh SOURCE_DIR ZOVIZ_CLI_EXE
# The version lines are exactly the Linux build's; a 16 KiB .bin and a .enc are stored exactly;
# a station of two lines flashes both at once; a connection dropped mid-upgrade and back within
# the port wait still ends with the exact image.
# Needs WINEPREFIX and ZOVIZ_LINUX_BUILD (the Linux build with zoviz-sim and zoviz-cli).
set -uo pipefail
source=$(cd "$1" && pwd)
cli_exe=$2
: "${ZOVIZ_LINUX_BUILD:?the Linux build folder (zoviz-sim, zoviz-cli)}"
sim="$ZOVIZ_LINUX_BUILD/tools/sim/zoviz-sim"
linux_cli="$ZOVIZ_LINUX_BUILD/tools/cli/zoviz-cli"
wine="$source/tests/windows/wine.sh"

# shellcheck source=../package/checks.sh
source "$source/tests/package/checks.sh"
# shellcheck source=simulator.sh
source "$source/tests/windows/simulator.sh"

tmp=$(mktemp -d)
trap 'stop_simulators; rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
cli() { "$wine" "$cli_exe" "$@" 2>"$tmp/cli.err" | tr -d '\r'; return "${PIPESTATUS[0]}"; }

head -c 16384 /dev/urandom >image.bin

# The versions of two devices, line for line what the Linux build prints.
mkdir -p store-a
address=$(start_simulator a --devices 1,2 --store store-a) || { fail "the simulator starts"; finish; }
windows_lines=$(cli version --port "$address")
check "version exits 0 under Wine" test $? -eq 0
linux_lines=$("$linux_cli" version --port "$address")
check "version prints two lines" test "$(wc -l <<<"$windows_lines")" -eq 2
check "the version lines are exactly the Linux build's" test "$windows_lines" = "$linux_lines"
[[ "$windows_lines" == "$linux_lines" ]] || printf 'Wine:\n%s\nLinux:\n%s\n' "$windows_lines" "$linux_lines"

# A 16 KiB .bin, then the same image as a .enc (decrypted in memory by the Windows program).
cli upgrade --port "$address" --id 1 image.bin >upgrade-bin.out
check "a .bin upgrade exits 0 under Wine" test $? -eq 0
check "the .bin is stored exactly" cmp -s image.bin store-a/1.bin
"$linux_cli" enc encrypt image.bin >/dev/null || fail "the .enc is made"
# Named by its whole path, as a script names it: an argument that starts with '/' is a path there
# too (the current drive's), not a Windows-style option.
cli upgrade --port "$address" --id 2 "$tmp/image.bin.enc" >upgrade-enc.out
check "a .enc upgrade exits 0 under Wine" test $? -eq 0
check "the .enc's image is stored exactly" cmp -s image.bin store-a/2.bin
stop_simulators

# A station of two lines at once.
mkdir -p store-b store-c
first=$(start_simulator b --devices 1 --store store-b) || fail "the first simulator starts"
second=$(start_simulator c --devices 1 --store store-c) || fail "the second simulator starts"
cli upgrade --port "$first" --port "$second" --id 1 image.bin >station.out
check "a station of two lines exits 0 under Wine" test $? -eq 0
check "the first line's controller holds the image" cmp -s image.bin store-b/1.bin
check "the second line's controller holds the image" cmp -s image.bin store-c/1.bin
stop_simulators

# The connection is dropped after chunk 5 and the server takes none for 1.5 s: the line waits for
# it, and the controller starts over from chunk 0.
mkdir -p store-d
address=$(start_simulator d --devices 1 --store store-d --unplug-after-chunk 5 --unplug-delay 1500) ||
  fail "the dropping simulator starts"
cli upgrade --port "$address" --id 1 --port-wait 20 image.bin >dropped.out
status=$?
check "an upgrade through a dropped connection exits 0 under Wine" test $status -eq 0
[[ $status -eq 0 ]] || { cat dropped.out "$tmp/cli.err"; }
check "the simulator dropped the connection" grep -q 'unplugged' sim-d.log
check "after the drop, the image is stored exactly" cmp -s image.bin store-d/1.bin
finish
