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
echo "qgis_process.bin: vornel:cnraster wrote the sample's CN raster, basin table and run log"
