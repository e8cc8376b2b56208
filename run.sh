#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window with the given arguments.
#   ./run.sh          the window
#   ./run.sh -zeq     the window with the debug console and the parameter and data controls
#   ./run.sh --demo   a simulated line of motor controllers to try the window without hardware
#   ./run.sh --demo-hands-free   hands-free flashing in this terminal, against a simulated bench
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh" run
# Only what runs is built: the window, and for the demo the simulator and the CLI. The tests and
# the benchmarks are ./test.sh's.
targets=(zoviz)
[[ "${1:-}" == "--demo" ]] && targets+=(zoviz-sim zoviz-cli)
[[ "${1:-}" == "--demo-hands-free" ]] && targets=(zoviz-sim zoviz-cli)
"$root/scripts/build.sh" "$root/build" -DZOVIZ_BUILD_WINDOW=ON -DZOVIZ_BUILD_TESTS=OFF -DZOVIZ_BUILD_BENCH=OFF \
  -- "${targets[@]}"

if [[ "${1:-}" == "--demo-hands-free" ]]; then
  exec "$root/scripts/demo-hands-free.sh" "$root/build"
fi

launch=()
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: starting the window on a virtual display (xvfb-run)." >&2
  launch=(xvfb-run -a -s "-screen 0 1024x768x24")
fi

if [[ "${1:-}" == "--demo" ]]; then
  exec "$root/scripts/demo.sh" "$root/build" "${launch[@]}"
fi
exec "${launch[@]}" "$root/build/src/app/zoviz" "$@"
