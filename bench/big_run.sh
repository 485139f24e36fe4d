#!/usr/bin/env bash
# An end-to-end run of vornel on a generated grid of 100 million cells, and one of a million for
# comparison, each in a temporary folder that is removed afterwards. Each run must end with
# status 0 and a summary whose rows, columns, total cells and null cells are the ones the
# generator made; the CN grid must have one line per row and vornel.ris one line per basin.
# Prints the time and the peak memory of each run: the memory must not grow with the grid.
#
#   bench/big_run.sh [rows columns]    (default 10000 10000; needs /usr/bin/time for the memory)
#
# The build is the bench preset's, in build-bench.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-bench  # the bench preset's folder
rows=${1:-10000}
columns=${2:-10000}

(cd "$repo" && cmake --preset bench > /dev/null &&
  cmake --build --preset bench -j"$(nproc)" --target vornel vornel_make_run_folder > /dev/null)
vornel=$build/vornel
make_folder=$build/bench/vornel_make_run_folder

work=$(mktemp -d "${TMPDIR:-/tmp}/vornel-big-XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The value of one summary line ("righe          : 4 ") of the console output.
summary_value() {
  tr -d '\r' < "$work/console.txt" |
    awk -F': ' -v label="$1" '$1 ~ "^" label { gsub(/ /, "", $2); print $2 }'
}

expected_value() { awk -v key="$1" '$1 == key { print $2 }' "$work/expected.txt"; }

check_run() {
  local run_rows=$1 run_columns=$2 folder=$work/run status=0 start end rss
  echo "== $run_rows x $run_columns cells"
  "$make_folder" "$folder" "$run_rows" "$run_columns" > "$work/expected.txt"
  start=$(date +%s%N)
  if [ -x /usr/bin/time ]; then
    (cd "$folder" &&
      /usr/bin/time -v "$vornel" < /dev/null > "$work/console.txt" 2> "$work/time.txt") ||
      status=$?
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  else
    (cd "$folder" && "$vornel" < /dev/null > "$work/console.txt") || status=$?
    rss="unknown (/usr/bin/time is missing)"
  fi
  end=$(date +%s%N)
  [ "$status" -eq 0 ] || fail "exit status $status"
  local label key
  for pair in "righe:rows" "colonne:columns" "totale celle:cells" "celle nulle:null_cells"; do
    label=${pair%%:*}; key=${pair#*:}
    [ "$(summary_value "$label")" = "$(expected_value "$key")" ] ||
      fail "$label is '$(summary_value "$label")', the generator made $(expected_value "$key")"
  done
  [ "$(wc -l < "$folder/cn.asc")" -eq $((run_rows + 6)) ] ||
    fail "the CN grid is not 6 + $run_rows lines"
  [ "$(wc -l < "$folder/vornel.ris")" -eq $(($(expected_value basins) + 2)) ] ||
    fail "vornel.ris has not one line per basin"
  echo "summary: $(summary_value righe) rows, $(summary_value colonne) columns," \
    "$(summary_value 'totale celle') cells, $(summary_value 'celle nulle') null cells" \
    "(generator: $(expected_value null_cells) null)"
  echo "time $(((end - start) / 1000000)) ms, peak RSS $rss KiB"
  echo "$rss" >> "$work/rss.txt"
  rm -rf "$folder"
}

check_run 1000 1000
check_run "$rows" "$columns"

if [ -x /usr/bin/time ]; then
  awk 'NR == 1 { small = $1 } NR == 2 { big = $1 } END {
    printf "peak RSS: %d KiB at the small size, %d KiB at the large one (%+.1f %%)\n",
      small, big, 100 * (big - small) / small }' "$work/rss.txt"
fi
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
