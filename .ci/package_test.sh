#!/usr/bin/env bash
# Builds the packages with CPack and runs the sample from what they install: the .deb installed
# with dpkg (so as root; it is removed again at the end) and, once the Windows cross build
# exists, the .zip's vornel.exe under Wine. Each package must hold exactly its files, and each
# run of its program on a copy of its examples folder must write the same console text,
# vornel.ris, vornel.csv, cn.asc and vornel.log, byte for byte, as the build tree's vornel on the
# sample.
#   .ci/package_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d "${TMPDIR:-/tmp}/vornel-package-XXXXXX")
installed=no
wine=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg -r vornel > /dev/null; fi
  if [ "$wine" = yes ]; then stop_wine; fi
  rm -rf "$work"
}
trap cleanup EXIT

outputs=(console.txt vornel.ris vornel.csv cn.asc vornel.log)

# run_sample NAME FOLDER PROGRAM...: PROGRAM run with no input on a copy of the sample FOLDER.
run_sample() {
  local run=$work/run-$1
  cp -r "$2" "$run"
  shift 2
  (cd "$run" && "$@" < /dev/null > console.txt) || { echo "$*: exit status $?"; return 1; }
}

# same_as_build_tree NAME: the run NAME wrote what the build tree's vornel wrote.
same_as_build_tree() {
  for file in "${outputs[@]}"; do
    cmp "$work/run-build-tree/$file" "$work/run-$1/$file" ||
      { echo "$1: $file differs from the build tree's"; return 1; }
  done
  echo "$1: the sample's console text and its four output files are the build tree's"
}

# same_files NAME EXPECTED ACTUAL: the package NAME holds exactly the files expected.
same_files() {
  diff <(printf '%s\n' $2 | sort) <(printf '%s\n' $3 | sort) ||
    { echo "$1: the files above differ from those expected (< expected, > packaged)"; return 1; }
}

cmake --preset default > /dev/null
cmake --build --preset default -j"$(nproc)" --target vornel
mkdir "$work/sample"
cp examples/vornel.dat examples/uso.asc examples/perm.asc examples/bacini.asc "$work/sample/"
run_sample build-tree "$work/sample" "$PWD/build/vornel"

echo "== the Debian package"
if dpkg-query -W -f='${Status}' vornel 2> /dev/null | grep -q 'ok installed' ||
  [ -e /usr/bin/vornel ]; then
  echo "vornel is installed on this machine already: this test would replace it"
  exit 1
fi
rm -f build/vornel_*.deb
cpack --preset deb > /dev/null
deb=$(echo build/vornel_*.deb)
echo "$deb: $(stat -c %s "$deb") bytes, Depends: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -q libc6 || { echo "$deb: no dependencies filled in"; exit 1; }
same_files "$deb" "./usr/bin/vornel ./usr/share/doc/vornel/README.md
  ./usr/share/doc/vornel/examples/vornel.dat ./usr/share/doc/vornel/examples/uso.asc
  ./usr/share/doc/vornel/examples/perm.asc ./usr/share/doc/vornel/examples/bacini.asc" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')"
dpkg -i "$deb" > /dev/null
installed=yes
# The installed examples folder is read-only for a user: a run works on a copy, as the README says.
run_sample deb /usr/share/doc/vornel/examples /usr/bin/vornel
same_as_build_tree deb
dpkg -r vornel > /dev/null
installed=no

if [ -f cmake/mingw-w64-x86_64.cmake ]; then
  echo "== the Windows zip"
  cmake --preset windows > /dev/null
  cmake --build --preset windows -j"$(nproc)" --target vornel
  rm -f build-windows/vornel-*.zip
  cpack --preset windows > /dev/null
  zip=$PWD/$(echo build-windows/vornel-*.zip)
  echo "$zip: $(stat -c %s "$zip") bytes"
  same_files "$zip" "vornel.exe README.md examples/vornel.dat examples/uso.asc examples/perm.asc
    examples/bacini.asc" "$(cmake -E tar tf "$zip" | grep -v '/$')"
  mkdir "$work/zip"
  (cd "$work/zip" && cmake -E tar xf "$zip")
  source .ci/wine_prefix
  start_wine
  wine=yes
  run_sample zip "$work/zip/examples" wine "$work/zip/vornel.exe"
  same_as_build_tree zip
fi
