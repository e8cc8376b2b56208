#!/usr/bin/env bash
# Takes the picture of the live-data window: the real window against zoviz-sim (19200 baud, a
# motor with a 400 ms lag), the live view at 50 ms while the speed set-point steps, saved after
# 31 s. Builds zoviz-live-shot in build/ first; runs it on a virtual display.
#   scripts/screenshot-live.sh [OUT.png [--lang zh|en]]    (default packaging/screenshots/live-data.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/packaging/screenshots/live-data.png}")
[[ "$out" == *.png ]] || { echo "usage: $0 [OUT.png [--lang zh|en]]" >&2; exit 2; }
shift || true
mkdir -p "$(dirname "$out")"

"$root/scripts/install-deps.sh" run screenshot
"$root/scripts/build.sh" "$root/build" -- zoviz-live-shot >/dev/null
# The program must draw on the virtual display, not offscreen.
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/tools/shots/zoviz-live-shot" "$out" "$@"
echo "$out"
