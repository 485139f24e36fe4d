# Sourced by the scripts that run vornel:cnraster through qgis_process.bin on the README sample
# as GeoTIFFs, in the QGIS profile of the HOME that they have set up, and check its published
# result ("The sample, checked by hand"). Needs qgis_process.bin and gdal_translate; source_dir
# is the source tree.
#   run_sample_through_qgis_process FOLDER    check_sample_outputs FOLDER
# FOLDER receives sample/, cn.tif, cn.xyz, basins.csv, run.log and out.txt (the qgis_process
# output).

run_sample_through_qgis_process() {
  local folder=$1 grid
  mkdir -p "$folder/sample"
  for grid in uso perm bacini; do
    gdal_translate -q -a_srs EPSG:32632 "$source_dir/examples/$grid.asc" "$folder/sample/$grid.tif"
  done
  qgis_process.bin plugins enable vornel_processing 2>&1 | grep -v XDG_RUNTIME_DIR || true
  qgis_process.bin plugins 2>&1 | grep -q '^\* vornel_processing' ||
    { echo "vornel_processing is not enabled"; return 1; }
  qgis_process.bin run vornel:cnraster -- \
    LAND_USE="$folder/sample/uso.tif" PERMEABILITY="$folder/sample/perm.tif" \
    BASINS="$folder/sample/bacini.tif" TABLE=1,1,70,1,2,80,2,1,60,2,2,75,3,1,72.5,3,2,90 \
    OUTPUT="$folder/cn.tif" BASIN_TABLE="$folder/basins.csv" LOG="$folder/run.log" \
    > "$folder/out.txt" 2>&1 ||
    { cat "$folder/out.txt"; echo "qgis_process.bin run failed"; return 1; }
  gdal_translate -q -of XYZ "$folder/cn.tif" "$folder/cn.xyz"
}

check_sample_outputs() {
  local folder=$1 cells rows
  local expected_cells="70 70 60 75 90 70 60 75 90 90 255 75 90 90 255 80 80 60 255 72"
  cells=$(awk '{ printf "%s%s", sep, $3; sep = " " }' "$folder/cn.xyz")
  [ "$cells" = "$expected_cells" ] ||
    { echo "CN cells: $cells, expected $expected_cells"; return 1; }
  local expected_rows='bacino,celle,celle_valide,nulle_uso,nulle_permeabilita,area,cn_medio
1,8,7,1,0,5000,72.14
2,6,6,0,0,3750,80
3,6,4,1,1,3750,78.12'
  rows=$(tr -d '\r' < "$folder/basins.csv")
  [ "$rows" = "$expected_rows" ] ||
    { printf 'basin table:\n%s\nexpected:\n%s\n' "$rows" "$expected_rows"; return 1; }
  grep -q "classi di uso suolo: 3 " "$folder/run.log" ||
    { echo "run log without its class count"; return 1; }
}
