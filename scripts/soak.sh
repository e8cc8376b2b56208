#!/usr/bin/env bash
# Soak run: many firmware upgrades in a row through the command-line tool against ONE zoviz-sim
# with seeded random faults: dropped replies, noise before replies, replies split in pieces,
# corrupted frames, and refused chunks, requests and end frames at a rate. Every image is random,
# of random size, sent as .bin or as an .enc file, to one of the line's 10 controllers in turn.
#
# One simulator serves the whole run, so that its memory over hundreds of upgrades shows a leak.
# Its refusals come at a rate rather than counted: a chunk is refused now and then more often in
# a row than the tool resends it. An upgrade that has not finished within a minute is a hang.
#
# Figures: upgrades completed with the exact image (checked against the simulator's --store
# file), failed with a clear reason (by reason), hangs, the tool's peak memory in the first and
# the last upgrade, and the simulator's resident memory at start, after the first upgrade and at
# the end. Exits non-zero on a hang, a wrong image, a failure without a reason or memory that grew.
#   scripts/soak.sh [UPGRADES (300)] [SEED (1)]
# With --window, the same run through the real window instead, offscreen, in one process for the
# whole run (zoviz-window-soak): the port chosen in its port list and opened, then for each
# upgrade the controller's ID and the firmware path set in the form and Upgrade pressed. The
# outcome is the window's last line; the figures add the window's resident memory at start, after
# the first upgrade, in the middle and at the end. The window keeps its own deadlines (2 s a
# frame, 5 resends), so lost replies cost more time than in the command-line run.
#   scripts/soak.sh --window [UPGRADES (300)] [SEED (1)]
# With ZOVIZ_SOAK_LOGS=DIR, the simulator's log and the output of every failed upgrade are kept in
# DIR (in window mode: the window's lines and console log of each, and the memory after every
# upgrade). ZOVIZ_SOAK_BUILD=DIR builds there instead of build-bench.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=cli
if [[ "${1:-}" == --window ]]; then
  mode=window
  shift
fi
total=${1:-300}
seed=${2:-1}
controllers=10
if ! [[ "$total" =~ ^[0-9]+$ && "$seed" =~ ^[0-9]+$ ]] || ((total == 0)); then
  echo "usage: $0 [--window] [UPGRADES] [SEED]" >&2
  exit 2
fi

# The build folder is the benchmarks' one; GNU time measures peak memory.
"$root/scripts/install-deps.sh" bench || exit 1

dir=${ZOVIZ_SOAK_BUILD:-$root/build-bench}
targets=(--target zoviz-cli --target zoviz-sim)
[[ "$mode" == window ]] && targets=(--target zoviz-window-soak)
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZOVIZ_BUILD_TESTS=OFF >/dev/null || exit 1
cmake --build "$dir" --parallel 2 "${targets[@]}" >"$dir/soak-build.log" 2>&1 || {
  tail -n 40 "$dir/soak-build.log" >&2
  exit 1
}
cli="$dir/tools/cli/zoviz-cli"
sim="$dir/tools/sim/zoviz-sim"

# The fault plan of the whole run, the same in both modes.
faults=(--drop-rate 0.02 --corrupt-rate 0.02 --split --noise 12)
# Three chunks in ten refused: now and then a chunk is refused more often in a row than the tool
# resends it, and that upgrade fails.
faults+=(--refuse-chunk-rate 0.3 --refuse-request-rate 0.03 --refuse-end-rate 0.03)

logs=${ZOVIZ_SOAK_LOGS:-}
[[ -z "$logs" ]] || mkdir -p "$logs" || exit 1
if [[ "$mode" == window ]]; then
  # zoviz-window-soak starts the simulator, runs the upgrades and prints the figures; its exit
  # status is the run's.
  QT_QPA_PLATFORM=offscreen exec "$dir/tools/soak/zoviz-window-soak" --upgrades "$total" --seed "$seed" \
    --controllers "$controllers" ${logs:+--logs "$logs"} -- "${faults[@]}"
fi

work=$(mktemp -d)
sim_pid=""
stop_sim() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=""
  fi
}
trap 'stop_sim; rm -rf "$work"' EXIT

rss_kb() { sed -n 's/^VmRSS:\s*\([0-9]*\).*/\1/p' "/proc/$1/status" 2>/dev/null; }
mb() { awk -v v="${1:-0}" 'BEGIN { printf "%.1f MB", v / 1024 }'; }

# Deterministic bytes for image n: AES-CTR over zeros with a key made from the seed and n.
make_image() { # make_image N SIZE PATH
  head -c "$2" /dev/zero |
    openssl enc -aes-128-ctr -K "$(printf '%016x%016x' "$seed" "$1")" -iv 00000000000000000000000000000000 >"$3"
}

RANDOM=$seed
completed=0 failed_clear=0 failed_unclear=0 wrong_image=0 hangs=0 stored_anyway=0 enc_used=0
declare -A reasons=()
declare -A cli_first=() cli_last=()

args=(--devices "$(seq -s, 1 "$controllers")" --store "$work" --seed "$seed" "${faults[@]}")

sim_log="$work/sim.log"
[[ -n "$logs" ]] && sim_log="$logs/sim.log"
"$sim" "${args[@]}" >"$work/sim.out" 2>"$sim_log" &
sim_pid=$!
for _ in $(seq 200); do [[ -s "$work/sim.out" ]] && break; sleep 0.05; done
port=$(head -n 1 "$work/sim.out")
if [[ -z "$port" ]]; then
  echo "soak: zoviz-sim did not start (${args[*]}):" >&2
  tail -n 5 "$sim_log" >&2
  exit 1
fi
sim_start=$(rss_kb "$sim_pid") sim_first="" sim_middle="" sim_last="" sim_peak=0
start_time=$SECONDS

for ((n = 1; n <= total; n++)); do
  id=$(((n - 1) % controllers + 1))
  size=$((RANDOM % 24576 + 1))
  image="$work/image.bin"
  make_image "$n" "$size" "$image"
  file="$image"
  kind=bin
  if ((RANDOM % 5 == 0)); then
    # An encrypted file, decrypted in memory by the tool.
    "$cli" enc encrypt "$image" --type 1 >/dev/null 2>&1 && file="$image.enc" && kind=enc &&
      enc_used=$((enc_used + 1))
  fi
  rm -f "$work/$id.bin"
  /usr/bin/time -f %M -o "$work/cli.rss" timeout -k 5 60 "$cli" upgrade --port "$port" --id "$id" \
    --timeout 300 --resends 5 "$file" >"$work/cli.out" 2>&1
  rc=$?
  rss=$(tail -n 1 "$work/cli.rss")
  # Per kind of file: an .enc file brings the cipher library's own start-up memory.
  [[ -z "${cli_first[$kind]:-}" ]] && cli_first[$kind]=$rss
  cli_last[$kind]=$rss
  if ((rc != 0)) && [[ -n "$logs" ]]; then
    { echo "upgrade $n, id $id, $size bytes, $file, exit $rc"; cat "$work/cli.out"; } >"$logs/upgrade-$n.txt"
  fi
  stored=0
  cmp -s "$image" "$work/$id.bin" && stored=1

  if ((rc == 124 || rc == 137)); then
    hangs=$((hangs + 1))
    echo "soak: upgrade $n (id $id) hung" >&2
  elif ((rc == 0)); then
    if ((stored)); then
      completed=$((completed + 1))
    else
      wrong_image=$((wrong_image + 1))
      echo "soak: upgrade $n reported success but the controller holds another image" >&2
    fi
  else
    reason=$(sed -n 's/.*upgrade failed: \(.*\), [0-9]* bytes in .*/\1/p' "$work/cli.out" | head -n 1)
    if [[ -n "$reason" ]]; then
      failed_clear=$((failed_clear + 1))
      what=$(sed -E 's/[0-9]+/N/g' <<<"$reason")
      reasons[$what]=$((${reasons[$what]:-0} + 1))
      ((stored)) && stored_anyway=$((stored_anyway + 1))
    else
      failed_unclear=$((failed_unclear + 1))
      echo "soak: upgrade $n failed (exit $rc) without a reason:" >&2
      sed 's/^/  /' "$work/cli.out" >&2
    fi
  fi

  rss=$(rss_kb "$sim_pid")
  if [[ -z "$rss" ]]; then
    echo "soak: zoviz-sim ended at upgrade $n" >&2
    exit 1
  fi
  [[ -z "$sim_first" ]] && sim_first=$rss
  ((n == (total + 1) / 2)) && sim_middle=$rss
  sim_last=$rss
  ((rss > sim_peak)) && sim_peak=$rss
  [[ -t 2 ]] && printf '\rsoak: %d/%d upgrades' "$n" "$total" >&2
done
[[ -t 2 ]] && echo >&2
stop_sim
sim_growth=$((sim_last - sim_first))

elapsed=$((SECONDS - start_time))
cli_growth=0
for kind in "${!cli_first[@]}"; do
  growth=$((cli_last[$kind] - cli_first[$kind]))
  ((growth > cli_growth)) && cli_growth=$growth
done
echo "soak: $total upgrades, seed $seed, one simulator of $controllers controllers, $((elapsed / 60))m$((elapsed % 60))s"
echo "  simulator: ${args[*]}"
printf '  %-44s %s\n' "completed with the exact image" "$completed"
printf '  %-44s %s\n' "failed with a clear reason" "$failed_clear"
for what in "${!reasons[@]}"; do
  printf '  %-44s %s\n' "    $what" "${reasons[$what]}"
done | sort
printf '  %-44s %s\n' "  of these, the controller stored the image" "$stored_anyway"
printf '  %-44s %s\n' "failed without a clear reason" "$failed_unclear"
printf '  %-44s %s\n' "reported success with another image" "$wrong_image"
printf '  %-44s %s\n' "hangs" "$hangs"
printf '  %-44s %s\n' "sent as .enc files" "$enc_used"
for kind in bin enc; do
  [[ -n "${cli_first[$kind]:-}" ]] || continue
  printf '  %-44s %s -> %s\n' "zoviz-cli peak memory, first -> last .$kind" "$(mb "${cli_first[$kind]}")" \
    "$(mb "${cli_last[$kind]}")"
done
# Each controller keeps its last image and the bytes of its last transfer: the simulator's memory
# rises while the controllers meet their first large images, then stays.
printf '  %-44s %s -> %s -> %s -> %s (peak %s)\n' "zoviz-sim resident memory, start -> 1st -> middle -> end" \
  "$(mb "$sim_start")" "$(mb "$sim_first")" "$(mb "$sim_middle")" "$(mb "$sim_last")" "$(mb "$sim_peak")"

status=0
((hangs == 0 && wrong_image == 0 && failed_unclear == 0)) || status=1
# Memory that grew by more than 2 MB over the run is a leak, not noise.
((cli_growth <= 2048 && sim_growth <= 2048)) || {
  echo "soak: resident memory grew" >&2
  status=1
}
exit "$status"
