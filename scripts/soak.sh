#!/usr/bin/env bash
# Soak run: many firmware upgrades in a row through the command-line tool against zoviz-sim with
# seeded random faults: dropped replies, noise before replies, replies split in pieces, corrupted
# frames, refused chunks (now and then more often than the tool resends), refused requests and
# refused end frames. Every image is random, of random size, sent as .bin or as an .enc file.
#
# The upgrades run in rounds; each round has a fresh simulator with its own fault plan and as many
# controllers as upgrades, so that each upgrade meets the round's counted refusals on a controller
# of its own. An upgrade that has not finished within a minute is a hang.
#
# Figures: upgrades completed with the exact image, failed with a clear reason (by reason), hangs,
# the tool's peak memory in the first and the last upgrade, and each simulator's resident memory
# after its first and its last upgrade. Exits non-zero on a hang, a wrong image, a failure without
# a reason or memory that grew.
#   scripts/soak.sh [UPGRADES (300)] [SEED (1)]
# With ZOVIZ_SOAK_LOGS=DIR, each simulator's log and the output of every failed upgrade are kept
# in DIR.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
total=${1:-300}
seed=${2:-1}
per_round=10
if ! [[ "$total" =~ ^[0-9]+$ && "$seed" =~ ^[0-9]+$ ]] || ((total == 0)); then
  echo "usage: $0 [UPGRADES] [SEED]" >&2
  exit 2
fi

"$root/scripts/install-deps.sh" test || exit 1
[[ -x /usr/bin/time ]] || {
  as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq && DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq time
} || exit 1

dir="$root/build-bench"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZOVIZ_BUILD_TESTS=OFF >/dev/null || exit 1
cmake --build "$dir" --parallel "$(nproc)" --target zoviz-cli --target zoviz-sim >"$dir/soak-build.log" 2>&1 || {
  tail -n 40 "$dir/soak-build.log" >&2
  exit 1
}
cli="$dir/tools/cli/zoviz-cli"
sim="$dir/tools/sim/zoviz-sim"

work=$(mktemp -d)
logs=${ZOVIZ_SOAK_LOGS:-}
[[ -z "$logs" ]] || mkdir -p "$logs" || exit 1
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
sim_first="" sim_last="" sim_growth_max=0
start_time=$SECONDS
done_count=0
round=0

while ((done_count < total)); do
  round=$((round + 1))
  n=$((total - done_count < per_round ? total - done_count : per_round))
  # The round's fault plan, from the seeded generator.
  args=(--devices "$(seq -s, 1 "$n")" --store "$work" --seed $((seed * 1000 + round)))
  args+=(--drop-rate "0.0$((RANDOM % 3 + 1))" --corrupt-rate "0.0$((RANDOM % 3 + 1))")
  ((RANDOM % 2)) && args+=(--split)
  noise=$((RANDOM % 13))
  ((noise > 0)) && args+=(--noise "$noise")
  count=$((RANDOM % 3 + 1)) # drawn here: command substitutions run in a subshell with its own RANDOM
  for ((i = 0; i < count; i++)); do
    args+=(--refuse-chunk "$((RANDOM % 40)):$((RANDOM % 3 + 1))")
  done
  # Now and then one chunk is refused more often than the tool sends it again (5 resends).
  ((RANDOM % 4 == 0)) && args+=(--refuse-chunk "$((RANDOM % 40 + 40)):7")
  # A refused request or end frame fails every upgrade of the round: rarely.
  ((RANDOM % 10 == 0)) && args+=(--refuse-request 1)
  ((RANDOM % 10 == 0)) && args+=(--refuse-end 1)

  sim_log="$work/sim.log"
  [[ -n "$logs" ]] && sim_log="$logs/round-$round-sim.log"
  "$sim" "${args[@]}" >"$work/sim.out" 2>"$sim_log" &
  sim_pid=$!
  for _ in $(seq 200); do [[ -s "$work/sim.out" ]] && break; sleep 0.05; done
  port=$(head -n 1 "$work/sim.out")
  if [[ -z "$port" ]]; then
    echo "soak: zoviz-sim did not start (${args[*]}):" >&2
    tail -n 5 "$sim_log" >&2
    exit 1
  fi

  round_first=""
  for id in $(seq 1 "$n"); do
    done_count=$((done_count + 1))
    size=$((RANDOM % 24576 + 1))
    image="$work/image.bin"
    make_image "$done_count" "$size" "$image"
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
      { echo "upgrade $done_count, round $round, id $id, $size bytes, $file, exit $rc"; cat "$work/cli.out"; } \
        >"$logs/upgrade-$done_count.txt"
    fi
    stored=0
    cmp -s "$image" "$work/$id.bin" && stored=1

    if ((rc == 124 || rc == 137)); then
      hangs=$((hangs + 1))
      echo "soak: upgrade $done_count (round $round, id $id) hung; simulator: ${args[*]}" >&2
    elif ((rc == 0)); then
      if ((stored)); then
        completed=$((completed + 1))
      else
        wrong_image=$((wrong_image + 1))
        echo "soak: upgrade $done_count reported success but the controller holds another image" >&2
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
        echo "soak: upgrade $done_count failed (exit $rc) without a reason:" >&2
        sed 's/^/  /' "$work/cli.out" >&2
      fi
    fi

    rss=$(rss_kb "$sim_pid")
    [[ -z "$round_first" ]] && round_first=$rss
    [[ -z "$sim_first" ]] && sim_first=$rss
    sim_last=$rss
    if [[ -z "$rss" ]]; then
      echo "soak: zoviz-sim ended during round $round (${args[*]})" >&2
      exit 1
    fi
    [[ -t 2 ]] && printf '\rsoak: %d/%d upgrades' "$done_count" "$total" >&2
  done
  growth=$((sim_last - round_first))
  ((growth > sim_growth_max)) && sim_growth_max=$growth
  stop_sim
done
[[ -t 2 ]] && echo >&2

elapsed=$((SECONDS - start_time))
cli_growth=0
for kind in "${!cli_first[@]}"; do
  growth=$((cli_last[$kind] - cli_first[$kind]))
  ((growth > cli_growth)) && cli_growth=$growth
done
echo "soak: $total upgrades, seed $seed, $round simulators of up to $per_round controllers, $((elapsed / 60))m$((elapsed % 60))s"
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
printf '  %-44s %s -> %s (largest growth in a round: %s)\n' "zoviz-sim resident memory, start -> end" \
  "$(mb "$sim_first")" "$(mb "$sim_last")" "$(mb "$sim_growth_max")"

status=0
((hangs == 0 && wrong_image == 0 && failed_unclear == 0)) || status=1
# Memory that grew by more than 2 MB over the run is a leak, not noise.
((cli_growth <= 2048 && sim_growth_max <= 2048)) || {
  echo "soak: resident memory grew" >&2
  status=1
}
exit "$status"
