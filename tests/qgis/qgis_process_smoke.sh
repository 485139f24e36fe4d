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

work=$(mktemp -d "${TMPDIR:-/tmp}/vornel-qgis-process-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/home" "$work/runtime" "$work/sample"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
export QGIS_PLUGINPATH=$source_dir/qgis GDAL_PAM_ENABLED=NO
# Debian's qgis_process wrapper adds --noversioncheck, which the 3.22 binary refuses.
PATH=$(dirname "$program"):$PATH
[ "$(command -v vornel)" = "$program" ] || { echo "PATH does not lead to $program"; exit 1; }

for grid in uso perm bacini; do
  gdal_translate -q -a_srs EPSG:32632 "$source_dir/examples/$grid.asc" "$work/sample/$grid.tif"
done
qgis_process.bin plugins enable vornel_processing 2>&1 | grep -v XDG_RUNTIME_DIR || true
qgis_process.bin plugins 2>&1 | grep -q '^\* vornel_processing' ||
  { echo "vornel_processing is not enabled"; exit 1; }
qgis_process.bin run vornel:cnraster -- \
  LAND_USE="$work/sample/uso.tif" PERMEABILITY="$work/sample/perm.tif" \
  BASINS="$work/sample/bacini.tif" TABLE=1,1,70,1,2,80,2,1,60,2,2,75,3,1,72.5,3,2,90 \
  OUTPUT="$work/cn.tif" BASIN_TABLE="$work/basins.csv" LOG="$work/run.log" > "$work/out.txt" 2>&1 ||
  { cat "$work/out.txt"; echo "qgis_process.bin run failed"; exit 1; }

expected_cells="70 70 60 75 90 70 60 75 90 90 255 75 90 90 255 80 80 60 255 72"
gdal_translate -q -of XYZ "$work/cn.tif" "$work/cn.xyz"
cells=$(awk '{ printf "%s%s", sep, $3; sep = " " }' "$work/cn.xyz")
[ "$cells" = "$expected_cells" ] || { echo "CN cells: $cells, expected $expected_cells"; exit 1; }
expected_rows='bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio
1,8,7,1,0,5000,72.14
2,6,6,0,0,3750,80
3,6,4,1,1,3750,78.12'
rows=$(tr -d '"\r' < "$work/basins.csv")
[ "$rows" = "$expected_rows" ] ||
  { printf 'basin table:\n%s\nexpected:\n%s\n' "$rows" "$expected_rows"; exit 1; }
grep -q "classi di uso suolo: 3 " "$work/run.log" ||
  { echo "run log without its class count"; exit 1; }
echo "qgis_process.bin: vornel:cnraster wrote the sample's CN raster, basin table and run log"
