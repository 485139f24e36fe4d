#!/usr/bin/env bash
# Builds the plugin's full zip and tests it as a user gets it: its Linux program static and
# stripped, its vornel.exe importing only Windows' own DLLs; the zip installed into a fresh QGIS
# profile as Install from ZIP does it (the files written without their modes), with no vornel on
# PATH and nothing set, runs the README sample through qgis_process.bin to its published result;
# then the zip's vornel.exe under Wine, set through VORNEL_PROGRAM and on the plain-files path
# (VORNEL_PLAIN_FILES=1, the path Windows takes), writes the same CN cells, basin table and run
# log as the Linux program, byte for byte.
#   .ci/plugin_zip_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
source tests/qgis/qgis_process_sample.sh
source .ci/wine_prefix

work=$(mktemp -d "${TMPDIR:-/tmp}/vornel-plugin-zip-XXXXXX")
wine=no
cleanup() {
  if [ "$wine" = yes ]; then stop_wine; fi
  rm -rf "$work"
}
trap cleanup EXIT

zip=$work/vornel_processing.zip
python3 qgis/make_plugin_zip.py --jobs "$(nproc)" "$zip"
size=$(stat -c %s "$zip")
[ "$size" -lt 2000000 ] || { echo "$zip: $size bytes, 2 MB expected at most"; exit 1; }

# The programs as the zip holds them.
mkdir "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$zip")
linux_program=$work/unzipped/vornel_processing/bin/linux-x86_64/vornel
windows_program=$work/unzipped/vornel_processing/bin/windows-x86_64/vornel.exe
described=$(file -b "$linux_program")
echo "file: $described"
case $described in
  *"statically linked"*", stripped"*) ;;
  *) echo "the zip's Linux program is not static and stripped"; exit 1 ;;
esac
file -b "$windows_program"
dlls=$(x86_64-w64-mingw32-objdump -p "$windows_program" | awk '/DLL Name:/ { print $3 }')
echo "vornel.exe imports:" $dlls
for dll in $dlls; do
  case ${dll,,} in
    kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | shell32.dll | ws2_32.dll) ;;
    *) echo "vornel.exe imports $dll, which is no DLL of Windows' own"; exit 1 ;;
  esac
done

# fresh_profile NAME: a home of its own whose QGIS profile holds the plugin, unzipped by the code
# of QGIS's Install from ZIP.
fresh_profile() {
  local home=$work/$1
  mkdir -m 700 "$home" "$home/runtime"
  export HOME=$home XDG_RUNTIME_DIR=$home/runtime
  plugins=$HOME/.local/share/QGIS/QGIS3/profiles/default/python/plugins
  python3 - "$zip" "$plugins" <<'PYTHON'
import importlib.util, sys
spec = importlib.util.spec_from_file_location(
    "unzip", "/usr/share/qgis/python/pyplugin_installer/unzip.py")
installer = importlib.util.module_from_spec(spec)
spec.loader.exec_module(installer)
installer.unzip(sys.argv[1], sys.argv[2])
PYTHON
}

export QT_QPA_PLATFORM=offscreen GDAL_PAM_ENABLED=NO PATH=/usr/bin:/bin
unset QGIS_PLUGINPATH VORNEL_PROGRAM VORNEL_PLAIN_FILES
if command -v vornel > /dev/null; then
  echo "$(command -v vornel) is on PATH: this test needs a machine where the zip's is the only one"
  exit 1
fi

echo "== the zip in a fresh profile, its Linux program"
fresh_profile linux
bundled=$plugins/vornel_processing/bin/linux-x86_64/vornel
[ ! -x "$bundled" ] || { echo "the unzip kept the program's mode: the test shows nothing"; exit 1; }
run_sample_through_qgis_process "$work/linux-run"
check_sample_outputs "$work/linux-run"
grep -q "Running $bundled (from the plugin's bin/linux-x86_64)" "$work/linux-run/out.txt" ||
  { cat "$work/linux-run/out.txt"; echo "the log does not name the bundled program"; exit 1; }
[ -x "$bundled" ] || { echo "the bundled program's executable bit was not restored"; exit 1; }
echo "the zip alone gave the sample's published CN raster and basin table"

echo "== the zip's vornel.exe under Wine, on the plain-files path"
fresh_profile wine
windows_bundled=$plugins/vornel_processing/bin/windows-x86_64/vornel.exe
printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$windows_bundled" > "$work/vornel-wine"
chmod +x "$work/vornel-wine"
start_wine
wine=yes
# A failed run is tried once more: Wine now and then fails to start a process (.ci/run_windows).
for try in 1 2; do
  VORNEL_PROGRAM=$work/vornel-wine VORNEL_PLAIN_FILES=1 \
    run_sample_through_qgis_process "$work/wine-run" && break
  [ "$try" = 1 ] || exit 1
  echo "vornel.exe under Wine: the run is tried once more"
done
grep -q "Running $work/vornel-wine (from the environment variable VORNEL_PROGRAM)" \
  "$work/wine-run/out.txt" ||
  { cat "$work/wine-run/out.txt"; echo "the log does not name VORNEL_PROGRAM's program"; exit 1; }
check_sample_outputs "$work/wine-run"
for output in cn.xyz basins.csv run.log; do
  cmp "$work/linux-run/$output" "$work/wine-run/$output" ||
    { echo "vornel.exe under Wine: $output differs from the Linux program's"; exit 1; }
done
echo "vornel.exe under Wine wrote the Linux program's CN cells, basin table and run log"
