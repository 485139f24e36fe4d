#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz (the fuzz preset) and runs each for
# SECONDS (default 60), all at once, each on a copy of its seed corpus. Prints the executions of
# each target; exits 1 when any target found a crash, whose input is left in build-fuzz/artifacts.
#   fuzz/run_fuzz.sh [SECONDS]
set -euo pipefail
seconds="${1:-60}"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build="${VORNEL_FUZZ_BUILD:-$source_dir/build-fuzz}"
targets=(read_conversions number_text control_file grid_header cell_pass parallel_pass)

# The fuzz preset's configuration, in the folder VORNEL_FUZZ_BUILD names when it is set.
mkdir -p "$build"
cmake -S "$source_dir" --preset fuzz -B "$build" > "$build/configure.log"
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/artifacts" "$build/logs"
pids=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  # The first folder takes the new inputs; the seed folder in the repository is only read.
  "$build/fuzz/fuzz_$target" "$corpus" "$source_dir/fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
    > "$build/logs/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$target.log" | grep -o '[0-9]*$' || true)"
  printf '%-18s %-6s %12s executions in %s s\n' "$target" "$result" "${runs:-?}" "$seconds"
  if [ "$result" = FAILED ]; then tail -n 40 "$build/logs/$target.log"; fi
done
exit "$status"
