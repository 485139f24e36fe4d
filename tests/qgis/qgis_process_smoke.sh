#!/usr/bin/env bash
# qgis_process.bin runs vornel:cnraster on the README sample as GeoTIFFs: the plugin enabled
# from the source tree (QGIS_PLUGINPATH), vornel found on PATH, a throwaway home. Exits with 77
# (a skip) where qgis_process.bin or gdal_translate is missing.
#   tests/qgis/qgis_process_smoke.sh PATH-OF-VORNEL
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "$1")
for tool in qgis_process.bin gdal_translate; do
  command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
source "$source_dir/tests/qgis/qgis_process_sample.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/vornel-qgis-process-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/home" "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
export QGIS_PLUGINPATH=$source_dir/qgis GDAL_PAM_ENABLED=NO
unset VORNEL_PROGRAM VORNEL_PLAIN_FILES
# Debian's qgis_process wrapper adds --noversioncheck, which the 3.22 binary refuses.
PATH=$(dirname "$program"):$PATH
[ "$(command -v vornel)" = "$program" ] || { echo "PATH does not lead to $program"; exit 1; }

run_sample_through_qgis_process "$work/run"
check_sample_outputs "$work/run"
grep -q "Running $program (from PATH)" "$work/run/out.txt" ||
  { cat "$work/run/out.txt"; echo "the log does not say that the program came from PATH"; exit 1; }
# The progress reaches its end through the named pipes and through plain files (the program's
# console lines may come between its last steps).
VORNEL_PLAIN_FILES=1 run_sample_through_qgis_process "$work/plain"
check_sample_outputs "$work/plain"
for run in run plain; do
  { grep -q '\.\.\.90\.\.\.' "$work/$run/out.txt" &&
      grep -q '^\(.*\.\.\.\)\?100 - done\.' "$work/$run/out.txt"; } ||
    { cat "$work/$run/out.txt"; echo "the $run's progress did not reach 100"; exit 1; }
done
# A terminal's Ctrl-C (SIGINT to qgis_process's process group) while the program runs: the
# program, in a group of its own, does not get it; the algorithm ends it within a second, says
# "Cancelled." and writes no output.
version=$("$program" --version)
cat > "$work/slow-vornel" <<EOF
#!/bin/sh
[ "\$1" = --version ] && { echo '$version'; exit 0; }
echo \$\$ > '$work/pid'
read a; read b
echo 'file dati:'
exec sleep 600
EOF
chmod +x "$work/slow-vornel"
cancelled=$work/cancelled
mkdir "$cancelled"
VORNEL_PROGRAM=$work/slow-vornel setsid qgis_process.bin run vornel:cnraster -- \
  LAND_USE="$work/run/sample/uso.tif" PERMEABILITY="$work/run/sample/perm.tif" \
  BASINS="$work/run/sample/bacini.tif" TABLE=1,1,70,1,2,80,2,1,60,2,2,75,3,1,72.5,3,2,90 \
  OUTPUT="$cancelled/cn.tif" BASIN_TABLE="$cancelled/basins.csv" > "$cancelled/out.txt" 2>&1 &
group=$!
for _ in $(seq 600); do [ -s "$work/pid" ] && break; sleep 0.05; done
[ -s "$work/pid" ] || { cat "$cancelled/out.txt"; echo "the stand-in never ran"; exit 1; }
stand_in=$(cat "$work/pid")
sleep 0.3
kill -INT -- "-$group"
for _ in $(seq 20); do kill -0 "$stand_in" 2> /dev/null || break; sleep 0.05; done
if kill -0 "$stand_in" 2> /dev/null; then
  kill -KILL "$stand_in" -- "-$group"
  echo "the program was still running a second after Ctrl-C"; exit 1
fi
status=0
wait "$group" || status=$?
[ "$status" -ne 0 ] && grep -q "Cancelled\." "$cancelled/out.txt" &&
  ! grep -q "premere Enter" "$cancelled/out.txt" ||
  { cat "$cancelled/out.txt"; echo "Ctrl-C did not end the run as cancelled"; exit 1; }
[ "$(ls "$cancelled")" = "out.txt" ] || { ls -a "$cancelled"; echo "outputs written"; exit 1; }
echo "qgis_process.bin: vornel:cnraster wrote the sample's CN raster, basin table and run log;"
echo "Ctrl-C ended a run as cancelled within a second"
