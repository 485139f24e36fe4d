#!/usr/bin/env bash
# Builds the libFuzzer targets with clang through a configure preset (fuzz, in build-fuzz, unless
# PRESET names another, such as ci-fuzz) and runs each for SECONDS (default 60), all at once, each
# on a copy of its seed corpus. Prints the executions of each target; exits 1 when any target
# found a crash, whose input is left in the preset's build folder, under artifacts/.
#   fuzz/run_fuzz.sh [SECONDS] [PRESET]
set -euo pipefail
seconds="${1:-60}"
preset="${2:-fuzz}"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
targets=(read_conversions number_text control_file grid_header cell_pass parallel_pass)

cd "$source_dir"
configure_log=$(cmake --preset "$preset")
# The build folder is the preset's own, as the configuration reports it.
build=$(sed -n 's/^-- Build files have been written to: //p' <<< "$configure_log")
cmake --build --preset "$preset" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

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
