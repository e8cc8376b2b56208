#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window with the given arguments.
#   ./run.sh          the window
#   ./run.sh -zeq     the window with the debug console and the parameter and data controls
#   ./run.sh --demo   a simulated line of motor controllers to try the window without hardware
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh" run
"$root/scripts/build.sh" "$root/build"

launch=()
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting the window on a virtual display (xvfb-run)." >&2
  launch=(xvfb-run -a -s "-screen 0 1024x768x24")
fi

if [[ "${1:-}" == "--demo" ]]; then
  exec "$root/scripts/demo.sh" "$root/build" "${launch[@]}"
fi
exec "${launch[@]}" "$root/build/src/app/zoviz" "$@"
