#!/usr/bin/env bash
# Times vornel against the formatted-stream baseline on a generated 4000 x 4000 run folder, runs
# alternating, and prints the medians, their ratio, cells and input megabytes per second, and the
# floor of moving the same bytes, also into a new file, and runs with a storm's runoff, and with
# its runoff grid, against a plain one, and runs on a grid whose neighbouring cells differ (every
# cell's land use and permeability drawn anew) against the patchy one; then the microbenchmarks
# of the two conversions, and the peak memory of vornel at 1000 x 1000 and 10000 x 10000 cells.
#
#   bench/run_bench.sh [runs] [--nodata-frac F]
#
# runs: 5 of each by default; F: the share of null cells in every generated folder (default
# 0.05; real grids are often about half null outside their basins). /usr/bin/time gives the
# memory figures.
#
# The build is the bench preset's (build-bench); the run folders live under TMPDIR and are
# removed at the end. Each round also times a first run in a fresh folder on two processors
# (taskset -c 0,1), and callgrind (valgrind) counts the instructions a cell of the one-thread
# pass; the last lines are the console's rows of the speed goals, with the machine's load.
# VORNEL_BENCH_OTHER names another vornel (an earlier build) timed in the same rounds;
# VORNEL_THREADS, as for vornel itself, sets the processors that the pass counts on. Run under
# taskset to time a machine of fewer processors.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-bench  # the bench preset's folder
runs=5
folder_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --nodata-frac) folder_options=(--nodata-frac "$2"); shift 2 ;;
    *) runs=$1; shift ;;
  esac
done
side=4000

configure_log=$(cd "$repo" && cmake --preset bench)
targets=(vornel vornel_make_run_folder vornel_formatted_baseline)
# The microbenchmarks need google-benchmark; the configuration says when it left them out.
if grep -q "vornel_textio_bench is left out" <<< "$configure_log"; then
  micro=no
else
  micro=yes
  targets+=(vornel_textio_bench)
fi
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8  # the machine is shared
(cd "$repo" && cmake --build --preset bench -j"$jobs" --target "${targets[@]}" > /dev/null)
vornel=$build/vornel
baseline=$build/bench/vornel_formatted_baseline
make_folder=$build/bench/vornel_make_run_folder

work=$(mktemp -d "${TMPDIR:-/tmp}/vornel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Milliseconds taken by a command, run in the run folder with no input and no console. The
# dirty pages of the run before are written out first, so that no run pays for another's.
time_ms() {
  local start end
  sync
  start=$(date +%s%N)
  (cd "$folder" && "$@" < /dev/null > /dev/null)
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
minimum() { printf '%s\n' "$@" | sort -n | head -1; }
maximum() { printf '%s\n' "$@" | sort -n | tail -1; }

# "median ms (min-max, spread % of the median)"
describe() {
  local m lo hi
  m=$(median "$@"); lo=$(minimum "$@"); hi=$(maximum "$@")
  awk -v m="$m" -v lo="$lo" -v hi="$hi" \
    'BEGIN { printf "%d ms (%d-%d, spread %.0f %%)", m, lo, hi, (m > 0 ? 100 * (hi - lo) / m : 0) }'
}

# The floor: the three grids read, and a file of the CN grid's size written, once with the
# writes of 1 MiB that a careful program makes and once as head writes it. Both empty the file
# of the round before; move_bytes given a new file's name shows what that emptying costs.
move_bytes() {
  cat uso.asc perm.asc bacini.asc > /dev/null
  dd if=/dev/zero of="${1:-$work/floor.out}" bs=1M count="$cn_bytes" iflag=count_bytes status=none
}
move_bytes_head() {
  cat uso.asc perm.asc bacini.asc > /dev/null
  head -c "$cn_bytes" /dev/zero > "$work/floor.out"
}

peak_rss_kib() {
  local dir=$1
  (cd "$dir" && /usr/bin/time -v "$vornel" < /dev/null > /dev/null 2> "$work/time.txt")
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"
}

echo "== vornel against the formatted-stream baseline, $side x $side cells, $runs runs each"
# The pass reads its grids side by side from three processors on, with two mappers from five on,
# two parsing threads for the grid of the most text (here the basin grid) from six on and two
# per grid from ten on (the affinity mask, which nproc counts, or VORNEL_THREADS); a control
# group's CPU limit may lower vornel's own count. Two mappers need a CN table whose sums are
# exact in any order, as the generated one's are.
processors=${VORNEL_THREADS:-$(nproc)}
if [ "$processors" -ge 10 ] 2> /dev/null; then threads="side by side: two threads per grid, two mappers (8)"
elif [ "$processors" -ge 6 ] 2> /dev/null; then threads="side by side: two threads for the basin grid, one for each other, two mappers (6)"
elif [ "$processors" -ge 5 ] 2> /dev/null; then threads="side by side: a thread per grid, two mappers (5)"
elif [ "$processors" -ge 3 ] 2> /dev/null; then threads="side by side: a thread per grid, the pass, the CN writer (5)"
else threads="in turn on one thread (1)"; fi
echo "threads  : $processors processors (${VORNEL_THREADS:+VORNEL_THREADS, }nproc $(nproc)), grids read $threads"
folder=$work/run
"$make_folder" "$folder" "$side" "$side" "${folder_options[@]}" > "$work/expected.txt"
echo "null cells: $(awk '$1 == "null_cells" { print $2 }' "$work/expected.txt")"
cells=$((side * side))
input_bytes=$(cat "$folder"/uso.asc "$folder"/perm.asc "$folder"/bacini.asc | wc -c)

# Both write the same files: compare them once before timing.
time_ms "$vornel" > /dev/null
mkdir "$work/vornel-out"
cp "$folder"/cn.asc "$folder"/vornel.ris "$folder"/vornel.log "$work/vornel-out/"
time_ms "$baseline" > /dev/null
for file in cn.asc vornel.ris vornel.log; do
  cmp "$folder/$file" "$work/vornel-out/$file" || { echo "the baseline's $file differs"; exit 1; }
done
echo "outputs: the CN grid, vornel.ris and vornel.log of both are the same bytes"
cn_bytes=$(wc -c < "$folder/cn.asc")
time_ms "$vornel" --storm 50 --runoff-grid runoff.asc > /dev/null
runoff_bytes=$(wc -c < "$folder/runoff.asc")
# The runoff grid's own bytes written, over the file of the round before, as a run writes them.
write_runoff_bytes() {
  dd if=/dev/zero of="$work/runoff.out" bs=1M count="$runoff_bytes" iflag=count_bytes status=none
}

other=${VORNEL_BENCH_OTHER:-}
vornel_ms=() baseline_ms=() floor_ms=() head_ms=() other_ms=() new_vornel_ms=() new_floor_ms=()
new_two_ms=() new_floor_two_ms=()
two=no
if [ "$(nproc)" -ge 2 ] && command -v taskset > /dev/null; then two=yes; fi
load_before=$(awk '{ print $1 }' /proc/loadavg)
storm_ms=() runoff_ms=() runoff_floor_ms=()
for ((run = 1; run <= runs; ++run)); do
  vornel_ms+=("$(time_ms "$vornel")")
  storm_ms+=("$(time_ms "$vornel" --storm 50)")
  runoff_ms+=("$(time_ms "$vornel" --storm 50 --runoff-grid runoff.asc)")
  runoff_floor_ms+=("$(time_ms write_runoff_bytes)")
  if [ -n "$other" ]; then other_ms+=("$(time_ms "$other")"); fi
  baseline_ms+=("$(time_ms "$baseline")")
  floor_ms+=("$(time_ms move_bytes)")
  head_ms+=("$(time_ms move_bytes_head)")
  # A first run: no old CN grid, nor an old floor file, removed before the clock starts.
  rm -f "$folder/cn.asc" "$work/new.out"
  new_vornel_ms+=("$(time_ms "$vornel")")
  new_floor_ms+=("$(time_ms move_bytes "$work/new.out")")
  if [ "$two" = yes ]; then
    rm -f "$folder/cn.asc" "$work/new.out"
    new_two_ms+=("$(time_ms taskset -c 0,1 "$vornel")")
    new_floor_two_ms+=("$(time_ms taskset -c 0,1 bash -c "$(declare -f move_bytes);
      cn_bytes=$cn_bytes work=$work move_bytes $work/new.out")")
  fi
done
load_after=$(awk '{ print $1 }' /proc/loadavg)
v=$(median "${vornel_ms[@]}"); b=$(median "${baseline_ms[@]}")
f=$(median "${floor_ms[@]}"); h=$(median "${head_ms[@]}")
nv=$(median "${new_vornel_ms[@]}"); nf=$(median "${new_floor_ms[@]}")
echo "vornel   : $(describe "${vornel_ms[@]}")"
echo "baseline : $(describe "${baseline_ms[@]}")"
echo "floor    : $(describe "${floor_ms[@]}")  (cat of the grids, $((input_bytes / 1000000))" \
  "MB, + dd of $((cn_bytes / 1000000)) MB in 1 MiB writes)"
echo "floor    : $(describe "${head_ms[@]}")  (the same with head -c writing the file)"
echo "new file : vornel $(describe "${new_vornel_ms[@]}"), floor $(describe "${new_floor_ms[@]}")"
echo "           (each round's first run: no old CN grid or floor file to empty or replace)"
if [ "$two" = yes ]; then
  echo "new, 0,1 : vornel $(describe "${new_two_ms[@]}"), floor $(describe "${new_floor_two_ms[@]}")"
  echo "           (the same under taskset -c 0,1: two processors)"
fi
if [ -n "$other" ]; then
  o=$(median "${other_ms[@]}")
  echo "other    : $(describe "${other_ms[@]}")  ($other)"
  awk -v v="$v" -v o="$o" 'BEGIN { printf "other    : vornel takes %.2f x the other\n", v / o }'
fi
s=$(median "${storm_ms[@]}")
echo "storm    : $(describe "${storm_ms[@]}")  (--storm 50: each basin's runoff in vornel.csv)"
awk -v v="$v" -v s="$s" \
  'BEGIN { printf "storm    : vornel --storm takes %.2f x a plain run (target <= 1.2)\n", s / v }'
r=$(median "${runoff_ms[@]}"); rf=$(median "${runoff_floor_ms[@]}")
echo "runoff   : $(describe "${runoff_ms[@]}")  (--runoff-grid: $((runoff_bytes / 1000000)) MB more)"
echo "runoff   : its bytes alone written by dd: $(describe "${runoff_floor_ms[@]}")"
awk -v v="$v" -v r="$r" -v rf="$rf" 'BEGIN {
  printf "runoff   : vornel --runoff-grid takes %.2f x a plain run plus its bytes (target <= 1.0)\n",
    r / (v + rf)
}'
awk -v v="$v" -v b="$b" -v f="$f" -v h="$h" -v nv="$nv" -v nf="$nf" -v cells="$cells" -v bytes="$input_bytes" 'BEGIN {
  printf "ratio    : vornel %.1f x faster than the baseline (target >= 50)\n", b / v
  printf "floor    : vornel takes %.2f x the dd floor, %.2f x the head floor (target <= 1.0)\n",
    v / f, v / h
  printf "new file : vornel takes %.2f x the dd floor into a new file\n", nv / nf
  printf "vornel   : %.1f million cells/s, %.0f MB/s of input\n", cells / v / 1000, bytes / v / 1000
  printf "baseline : %.1f million cells/s, %.0f MB/s of input\n", cells / b / 1000, bytes / b / 1000
}'
rm -rf "$folder"

# Neighbouring cells that differ: the patchy grid's repeated text is no help there, and trying
# it must cost nothing. Timed against a plain run of the same size, interleaved.
echo
echo "== a grid whose neighbouring cells differ, $side x $side cells, $runs runs each"
patchy=$work/patchy random=$work/random
"$make_folder" "$patchy" "$side" "$side" "${folder_options[@]}" > /dev/null
"$make_folder" "$random" "$side" "$side" "${folder_options[@]}" --random-classes > /dev/null
patchy_ms=() random_ms=()
for ((run = 1; run <= runs; ++run)); do
  folder=$patchy; patchy_ms+=("$(time_ms "$vornel")")
  folder=$random; random_ms+=("$(time_ms "$vornel")")
done
echo "patchy   : $(describe "${patchy_ms[@]}")"
echo "random   : $(describe "${random_ms[@]}")  (land use and permeability drawn for each cell)"
awk -v p="$(median "${patchy_ms[@]}")" -v r="$(median "${random_ms[@]}")" \
  'BEGIN { printf "random   : %.2f x the patchy grid\n", r / p }'
rm -rf "$patchy" "$random"

echo
echo "== conversions (medians of 5 repetitions)"
if [ "$micro" = no ]; then
  echo "google-benchmark is not installed (libbenchmark-dev): no microbenchmarks"
else
  "$build/bench/vornel_textio_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2> /dev/null > "$work/micro.csv"
  awk -F, '
    NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "items_per_second") column = i; next }
    { name = $1; gsub(/"/, "", name) }
    name ~ /_median$/ { sub(/_median$/, "", name); rate[name] = $column }
    END {
      split("readWholeFloat readWholeIntegerPart readFloat", reads, " ")
      for (text = 1; text <= 2; ++text) {
        name = text == 1 ? "landUseGrid" : "mixedTokens"
        theirs = rate["readFloatStrtof/" name]
        for (r = 1; r <= 3; ++r) {
          ours = rate[reads[r] "Parser/" name]
          printf "%-20s %6.1f M/s, strtof %6.1f M/s: %4.1f x on %s%s\n", reads[r], ours / 1e6,
            theirs / 1e6, ours / theirs, name,
            r == 1 && text == 1 ? " (target >= 5)" : text == 2 ? ", the unforeseeable case" : ""
        }
      }
      printf "%-20s %6.1f M/s, snprintf %6.1f M/s: %4.1f x (target >= 5)\n", "numberField",
        rate["numberFieldFormat"] / 1e6, rate["numberFieldSnprintf"] / 1e6,
        rate["numberFieldFormat"] / rate["numberFieldSnprintf"]
    }' "$work/micro.csv"
fi

echo
echo "== instructions a cell of the one-thread pass (callgrind, VORNEL_THREADS=1)"
# (Ir of 2000 x 2000 - Ir of 1 x 1) / 4 M cells: the cells' own work, start and end left out.
# Each run is in a fresh folder; the larger one's CN grid must be the one of all threads.
instructions_per_cell=
callgrind_ir() {
  local dir=$1
  rm -f "$dir/cn.asc"
  (cd "$dir" && VORNEL_THREADS=1 valgrind --tool=callgrind \
    --callgrind-out-file="$work/callgrind.out" "$vornel" < /dev/null > /dev/null 2> "$work/cg.txt")
  awk '/Collected :/ { print $NF }' "$work/cg.txt"
}
if ! command -v valgrind > /dev/null; then
  echo "valgrind is missing: no instruction counts"
else
  "$make_folder" "$work/one" 1 1 > /dev/null
  "$make_folder" "$work/cg" 2000 2000 "${folder_options[@]}" > /dev/null
  small_ir=$(callgrind_ir "$work/one")
  big_ir=$(callgrind_ir "$work/cg")
  mv "$work/cg/cn.asc" "$work/cg-one-thread.asc"
  (cd "$work/cg" && "$vornel" < /dev/null > /dev/null)
  if cmp -s "$work/cg/cn.asc" "$work/cg-one-thread.asc"; then same=" the same bytes"
  else same=" the CN grid DIFFERS from the one of $(nproc) processors"; fi
  instructions_per_cell=$(awk -v b="$big_ir" -v s="$small_ir" 'BEGIN { printf "%.1f", (b - s) / 4e6 }')
  echo "Ir: $big_ir at 2000 x 2000, $small_ir at 1 x 1: $instructions_per_cell a cell;$same"
  rm -rf "$work/one" "$work/cg" "$work/cg-one-thread.asc" "$work/callgrind.out"
fi

echo
echo "== peak memory of vornel"
rss=()
if [ ! -x /usr/bin/time ]; then
  echo "/usr/bin/time is missing (Debian package time): no memory figures"
else
  for size in 1000 10000; do
    folder=$work/rss
    "$make_folder" "$folder" "$size" "$size" "${folder_options[@]}" > /dev/null
    rss+=("$(peak_rss_kib "$folder")")
    echo "$size x $size cells: peak RSS ${rss[-1]} KiB"
    rm -rf "$folder"
  done
  awk -v small="${rss[0]}" -v big="${rss[1]}" 'BEGIN {
    printf "100 M cells against 1 M: %+.1f %% (target within 10 %%, both at most 16384 KiB)\n",
      100 * (big - small) / small
  }'
fi

echo
echo "== the console's rows of the speed goals (load $load_before before the timed rounds," \
  "$load_after after, $(nproc) processors)"
awk -v nv="$nv" -v nf="$nf" -v p="$(nproc)" -v side="$side" 'BEGIN {
  printf "console, fresh folder, %d x %d, %d processors: %.2f x the floor (goal <= 1.0)\n",
    side, side, p, nv / nf }'
if [ "$two" = yes ]; then
  awk -v nv="$(median "${new_two_ms[@]}")" -v nf="$(median "${new_floor_two_ms[@]}")" \
    -v side="$side" 'BEGIN {
    printf "console, fresh folder, %d x %d, two (taskset -c 0,1): %.2f x the floor (goal <= 1.2)\n",
      side, side, nv / nf }'
else
  echo "console, fresh folder, two processors: not measured (one processor, or no taskset)"
fi
echo "console, one thread: ${instructions_per_cell:-not measured} instructions a cell (goal <= 30)"
