# The Linux simulator served on a free TCP port of 127.0.0.1, for the tests of the Windows programs;
# sourced, not run. Needs $sim (the zoviz-sim program); works in the current folder.
#   start_simulator NAME ARGS...   starts zoviz-sim --tcp 0 ARGS..., its log in sim-NAME.log, and
#                                  prints the line's address (tcp://127.0.0.1:PORT)
#   stop_simulators                ends every simulator started here
start_simulator() {
  local name=$1 address=
  shift
  "$sim" --tcp 0 "$@" >"sim-$name.out" 2>"sim-$name.log" &
  echo $! >"sim-$name.pid"
  for _ in $(seq 100); do
    address=$(head -n 1 "sim-$name.out" 2>/dev/null)
    [[ -n "$address" ]] && break
    sleep 0.1
  done
  [[ "$address" == tcp://* ]] || { cat "sim-$name.log" >&2; return 1; }
  echo "$address"
}
stop_simulators() {
  local pidfile
  for pidfile in sim-*.pid; do
    [[ -f "$pidfile" ]] || continue
    kill "$(cat "$pidfile")" 2>/dev/null
    wait "$(cat "$pidfile")" 2>/dev/null
    rm -f "$pidfile"
  done
}
