#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench), runs them all and prints one table of the
# figures: medians over repetitions, ratios measured within one run. Takes about twenty-eight
# minutes: about sixteen of paced upgrades of 41 s of line time (three on one line, three more
# through an adapter's 16 ms latency timer, three each over a pseudo-terminal and over TCP as
# zoviz-cli opens them, then the station of 1, 2, 4, 8 and 16 lines), ten of the window plotting
# live data (ZOVIZ_BENCH_LIVE_MINUTES sets how many minutes; 1 makes it a quick look) and two more
# of the same with its charts paused, and about seven of hands-free flashing (three controllers
# one after another on one line, then on four).
#   scripts/bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-bench"

# openssl is the reference the encrypted-file figures are measured against; jq reads the
# benchmarks' JSON; GNU time measures peak memory.
"$root/scripts/install-deps.sh" bench

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZOVIZ_BUILD_BENCH=ON -DZOVIZ_BUILD_TESTS=OFF >/dev/null
benches=(bench_upgrade bench_receive_path bench_enc_file bench_window_start bench_station bench_port_scan
  bench_live_data bench_live_window bench_run_chart bench_watch)
targets=()
for t in "${benches[@]}" zoviz zoviz-sim zoviz-cli; do targets+=(--target "$t"); done
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}" >"$dir/bench-build.log" 2>&1 || {
  tail -n 40 "$dir/bench-build.log" >&2
  echo "bench: the build failed (log: $dir/bench-build.log)" >&2
  exit 1
}

out="$dir/bench-results"
rm -rf "$out"
mkdir -p "$out"
failed=0
for b in "${benches[@]}"; do
  echo "running $b ..." >&2
  "$dir/bench/$b" --benchmark_report_aggregates_only=true --benchmark_out_format=json \
    --benchmark_out="$out/$b.json" >"$out/$b.txt" 2>&1 || failed=1
  if jq -e '[.benchmarks[] | select(.error_occurred == true)] | length > 0' "$out/$b.json" >/dev/null 2>&1; then
    jq -r '.benchmarks[] | select(.error_occurred == true) | "\(.name): \(.error_message)"' "$out/$b.json" >&2
    failed=1
  fi
done

# Peak memory (GNU time's "Maximum resident set size") of the window, up for three seconds
# offscreen, and of a command-line upgrade of a 64 KiB image against the unpaced simulator.
peak_kb() { sed -n 's/.*Maximum resident set size (kbytes): *//p' "$1"; }
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
(cd "$work" && QT_QPA_PLATFORM=offscreen /usr/bin/time -v -o "$work/window.time" \
  timeout -s TERM 3 "$dir/src/app/zoviz" -zeq >/dev/null 2>&1 || true)
window_kb=$(peak_kb "$work/window.time")

head -c 65536 /dev/urandom >"$work/image.bin"
"$dir/tools/sim/zoviz-sim" --quiet --store "$work" >"$work/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 100); do [[ -s "$work/sim.out" ]] && break; sleep 0.1; done
port=$(head -n 1 "$work/sim.out")
cli_kb=""
if /usr/bin/time -v -o "$work/cli.time" "$dir/tools/cli/zoviz-cli" upgrade --port "$port" --id 1 \
  "$work/image.bin" >"$work/cli.out" 2>&1 && cmp -s "$work/image.bin" "$work/1.bin"; then
  cli_kb=$(peak_kb "$work/cli.time")
else
  echo "bench: the command-line upgrade failed:" >&2
  cat "$work/cli.out" >&2
  failed=1
fi

# One figure of the median aggregate of a benchmark: median PROGRAM NAME FIELD. NAME is the
# benchmark's name without the suffixes Google Benchmark adds (/iterations:..., /repeats:...).
median() {
  jq -r --arg name "$2" --arg field "$3" \
    '[.benchmarks[] | select(.aggregate_name == "median" and
       (.run_name == $name or (.run_name | startswith($name + "/"))))][0][$field] // empty' \
    "$out/$1.json" 2>/dev/null
}
fmt() { [[ -n "$2" ]] && awk -v v="$2" -v d="$1" 'BEGIN { printf "%.*f", d, v }' || printf '?'; }
scaled() { [[ -n "$2" ]] && awk -v v="$2" -v s="$1" 'BEGIN { printf "%.1f", v / s }' || printf '?'; }
# met VALUE OP LIMIT: yes or NO
met() {
  [[ -n "$1" && "$1" != "?" ]] || { printf 'NO (no figure)'; return; }
  awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN {
    ok = (op == "<=" ? v <= t : op == ">=" ? v >= t : op == "<" ? v < t : v > t)
    printf "%s", ok ? "yes" : "NO" }'
}
row() { printf '%-3s %-56s %10s  %-8s %s\n' "$1" "$2" "$3" "${4:-}" "${5:-}"; }

# The upgrade at 19200 baud, with no adapter's hold and with a 16 ms latency timer.
upgrade() { median bench_upgrade "BM_UpgradeAt19200Baud/latency_ms:$1" "$2"; }
efficiency=$(fmt 4 "$(upgrade 0 efficiency)")
latency_share=$(awk -v a="$(upgrade 0 measured_s)" -v b="$(upgrade 16 measured_s)" \
  'BEGIN { if (a != "" && b > 0) printf "%.1f", (b - a) / b * 100; else printf "?" }')
turnaround=$(fmt 1 "$(median bench_upgrade BM_ChunkTurnaround turnaround_median_us)")
growth=$(fmt 2 "$(median bench_receive_path BM_SingleReadGrowth ratio_10MB_to_1MB)")
enc_ratio=$(fmt 2 "$(median bench_enc_file BM_EncDecrypt16MiB ratio_to_openssl)")

echo
echo "Machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1)," \
  "$(free -g | awk '/^Mem:/ {print $2}') GiB memory; $(date -u '+%Y-%m-%d %H:%M UTC')"
row "#" "figure (median over repetitions)" "value" "target" "met"
row 1 "upgrade 64 KiB at 19200 baud: line time (s)" "$(fmt 2 "$(upgrade 0 line_s)")"
row 1 "upgrade 64 KiB at 19200 baud: measured (s)" "$(fmt 2 "$(upgrade 0 measured_s)")"
row 1 "efficiency = line time / measured" "$efficiency" ">= 0.99" "$(met "$efficiency" ">=" 0.99)"
# The same without the hold, opened as zoviz-cli opens a line: a pseudo-terminal and the
# simulator's TCP port (a serial device server), in one run.
over() { median bench_upgrade "BM_UpgradeAt19200BaudOverALine/tcp:$1" "$2"; }
tcp_share=$(awk -v p="$(over 0 efficiency)" -v t="$(over 1 efficiency)" \
  'BEGIN { if (p > 0 && t != "") printf "%.4f", t / p; else printf "?" }')
row 1 "the same over a pseudo-terminal: efficiency" "$(fmt 4 "$(over 0 efficiency)")"
row 1 "the same over TCP (a serial device server): efficiency" "$(fmt 4 "$(over 1 efficiency)")"
row 1 "  TCP's efficiency / the pseudo-terminal's" "$tcp_share" ">= 0.995" "$(met "$tcp_share" ">=" 0.995)"
row 1 "the same through an adapter's 16 ms timer: measured (s)" "$(fmt 2 "$(upgrade 16 measured_s)")"
row 1 "  efficiency = line time / measured" "$(fmt 4 "$(upgrade 16 efficiency)")"
row 1 "  share of that time the timer costs (%)" "$latency_share"
row 2 "turnaround, ack arrived -> next chunk written (us)" "$turnaround" "< 50" "$(met "$turnaround" "<" 50)"
row 2 "turnaround, 90th percentile (us)" "$(fmt 1 "$(median bench_upgrade BM_ChunkTurnaround turnaround_p90_us)")"
row 2 "unpaced 64 KiB upgrade (ms)" "$(fmt 1 "$(median bench_upgrade BM_ChunkTurnaround upgrade_ms)")"
row 3 "receive, clean replies in 4 KiB reads (MB/s)" "$(scaled 1e6 "$(median bench_receive_path BM_ReceiveClean bytes_per_second)")"
row 3 "receive, 30 % noise in 4 KiB reads (MB/s)" "$(scaled 1e6 "$(median bench_receive_path BM_ReceiveNoisy bytes_per_second)")"
row 3 "receive, one read of 1 MB (MB/s)" "$(scaled 1e6 "$(median bench_receive_path BM_ReceiveSingleRead/1000000 bytes_per_second)")"
row 3 "receive, one read of 10 MB (MB/s)" "$(scaled 1e6 "$(median bench_receive_path BM_ReceiveSingleRead/10000000 bytes_per_second)")"
row 3 "cost of the 10 MB read / cost of the 1 MB read" "$growth" "<= ~10" "$(met "$growth" "<=" 11)"
row 4 "verify + decrypt 16 MiB type-1 .enc, file to file (ms)" "$(fmt 1 "$(median bench_enc_file BM_EncDecrypt16MiB ours_ms)")"
row 4 "openssl md5 over the file (ms)" "$(fmt 1 "$(median bench_enc_file BM_EncDecrypt16MiB openssl_md5_ms)")"
row 4 "openssl enc -d -aes-128-cbc -nopad over the payload (ms)" "$(fmt 1 "$(median bench_enc_file BM_EncDecrypt16MiB openssl_enc_ms)")"
row 4 "ours / OpenSSL (md5 + enc)" "$enc_ratio" "<= 1.2" "$(met "$enc_ratio" "<=" 1.2)"
# zoviz-cli's peak memory reading a 1 GiB .enc, and its growth over reading one of 16 MiB.
enc_memory() { median bench_enc_file "BM_EncReadPeakMemory/$1" "$2"; }
for read in "0/1024 enc verify of a 1 GiB" "1/1024 enc info of a 1 GiB" "2/256 enc decrypt of a 256 MiB"; do
  growth=$(fmt 2 "$(enc_memory "${read%% *}" growth)")
  row 4 "${read#* } .enc: peak memory (MB)" "$(fmt 1 "$(enc_memory "${read%% *}" peak_MB)")"
  row 4 "  growth = that peak / the peak for 16 MiB" "$growth" "<= 1.1" "$(met "$growth" "<=" 1.1)"
done
row 5 "window: start to the INIT line, offscreen (ms)" "$(fmt 1 "$(median bench_window_start BM_WindowStart real_time)")"
row 5 "window: peak memory, 3 s offscreen (MB)" "$(scaled 1024 "$window_kb")"
row 5 "command-line upgrade of 64 KiB: peak memory (MB)" "$(scaled 1024 "$cli_kb")"
# A figure of a benchmark that runs once (no median over one): single PROGRAM NAME FIELD.
single() {
  jq -r --arg name "$2" --arg field "$3" \
    '[.benchmarks[] | select(.run_name == $name or (.run_name | startswith($name + "/")))][0][$field] // empty' \
    "$out/$1.json" 2>/dev/null
}
# The station runs once per line count.
station() { single bench_station "$1" "$2"; }
station_efficiency=$(fmt 4 "$(station BM_Station/8 efficiency)")
station_cpu=$(fmt 2 "$(awk -v v="$(station BM_Station/8 cpu_share)" 'BEGIN { print v * 100 }')")
row 6 "station, 8 lines x 64 KiB at 19200 baud: wall-clock (s)" "$(fmt 2 "$(station BM_Station/8 wall_s)")"
row 6 "station, 8 lines: efficiency = one line's time / wall" "$station_efficiency" ">= 0.98" "$(met "$station_efficiency" ">=" 0.98)"
row 6 "station, 8 lines: zoviz-cli CPU / wall-clock (%)" "$station_cpu" "<= 2" "$(met "$station_cpu" "<=" 2)"
row 6 "station, 8 lines: zoviz-cli peak memory (MB)" "$(fmt 1 "$(station BM_Station/8 peak_MB)")"
for n in 1 2 4 16; do
  row 6 "station, $n lines: wall-clock (s), CPU (s)" "$(fmt 2 "$(station BM_Station/$n wall_s)")" \
    "" "cpu $(fmt 3 "$(station BM_Station/$n cpu_s)") s, eff $(fmt 4 "$(station BM_Station/$n efficiency)")"
done
row 6 "one line at 115200 baud: efficiency" "$(fmt 4 "$(median bench_station BM_OneLineAt115200Baud efficiency)")"
idle_share=$(median bench_port_scan BM_ScanAllPorts core_percent_at_1Hz)
row 7 "port scan, idle look at every port: CPU (us)" "$(fmt 2 "$(median bench_port_scan BM_ScanAllPorts cpu_us_per_look)")"
row 7 "  share of one core at one look a second (%)" "$(fmt 5 "$idle_share")" "<= 0.01" "$(met "$idle_share" "<=" 0.01)"
row 7 "port scan beside udev, extra ports only: CPU (us)" "$(fmt 2 "$(median bench_port_scan BM_ScanExtraPorts cpu_us_per_look)")"
row 7 "system port list, read when /dev changed: CPU (us)" "$(fmt 0 "$(median bench_port_scan BM_SystemPortList cpu_us_per_look)")"
live_ratio=$(fmt 4 "$(median bench_live_data BM_LiveDataRate ratio)")
row 8 "live data at 19200 baud, period 1 ms: rate (/s)" "$(fmt 2 "$(median bench_live_data BM_LiveDataRate rate_per_s)")"
row 8 "  the line's most = 1000 / 26.56 ms (/s)" "$(fmt 2 "$(median bench_live_data BM_LiveDataRate line_max_per_s)")"
row 8 "  ratio = rate / the line's most" "$live_ratio" ">= 0.95" "$(met "$live_ratio" ">=" 0.95)"
row 8 "  misses; cycle beyond the line's, median (ms)" "$(fmt 0 "$(median bench_live_data BM_LiveDataRate misses)")" \
  "" "$(fmt 3 "$(median bench_live_data BM_LiveDataRate overhead_ms)") ms"
row 8 "  answer in -> next request written, median (ms)" "$(fmt 3 "$(median bench_live_data BM_LiveDataRate turnaround_median_ms)")"
live() { single bench_live_window BM_LiveWindow/paused:0 "$1"; }
live_cpu=$(fmt 2 "$(live cpu_percent)")
row 9 "window plotting live data, $(fmt 1 "$(live minutes)") min: CPU (% of a core)" "$live_cpu" \
  "<= 3" "$(met "$live_cpu" "<=" 3); first min $(fmt 2 "$(live cpu_percent_first_min)"), last $(fmt 2 "$(live cpu_percent_last_min)")"
row 9 "  the same with the charts paused: CPU (% of a core)" \
  "$(fmt 2 "$(single bench_live_window BM_LiveWindow/paused:1 cpu_percent)")"
row 9 "  resident memory after 1 min (KiB)" "$(fmt 0 "$(live rss_1min_kib)")"
row 9 "  resident memory at the end (KiB)" "$(fmt 0 "$(live rss_end_kib)")"
row 9 "  growth, end - 1 min (KiB)" "$(fmt 0 "$(live rss_growth_kib)")"
row 9 "  rate (/s); ratio to the line's most (> 1: out of step)" "$(fmt 2 "$(live rate_per_s)")" "" \
  "$(fmt 4 "$(live ratio)"); first min $(fmt 2 "$(live rate_first_min)"), last $(fmt 2 "$(live rate_last_min)")"
row 9 "  misses; when the first came (s, -1: none)" "$(fmt 0 "$(live misses)")" "" "$(fmt 1 "$(live first_miss_s)")"
row 9 "  samples in the store at the end" "$(fmt 0 "$(live samples_kept)")"
chart() { median bench_run_chart "BM_RunChartRefresh/$1" "$2"; }
row 9b "one chart's refresh, 30 s shown: CPU (ms)" "$(fmt 3 "$(chart 30 cpu_time)")" "" \
  "$(fmt 0 "$(chart 30 points_given)") points drawn"
row 9b "  x 4 charts x 10 a second (% of a core)" "$(fmt 2 "$(chart 30 core_percent_at_10_per_s)")"
row 9b "one chart's refresh, 5 s shown: CPU (ms)" "$(fmt 3 "$(chart 5 cpu_time)")" "" \
  "$(fmt 0 "$(chart 5 points_given)") points drawn"
watch() { single bench_watch "BM_Watch/$1" "$2"; }
for n in 1 4; do
  watch_ratio=$(fmt 4 "$(watch "$n" ratio)")
  row 10 "hands-free, $n line(s) x 3 controllers x 64 KiB at 19200 baud: per hour" "$(fmt 1 "$(watch "$n" per_hour)")" \
    "" "the line's limit $(fmt 1 "$(watch "$n" limit_per_hour)")"
  row 10 "  ratio = per hour / the line's limit" "$watch_ratio" ">= 0.95" "$(met "$watch_ratio" ">=" 0.95)"
  watch_detect=$(fmt 0 "$(watch "$n" detect_max_ms)")
  row 10 "  detection after the boot delay, most (ms)" "$watch_detect" "<= 500" \
    "$(met "$watch_detect" "<=" 500); mean $(fmt 0 "$(watch "$n" detect_mean_ms)") ms"
done
echo
echo "Raw output: $out" >&2
exit "$failed"
