#!/usr/bin/env python3
"""Builds the plugin zip that QGIS's "Install from ZIP" takes: the folder vornel_processing at
the zip's top, holding the plugin's files (no __pycache__) and the programs in their platforms'
folders, bin/linux-x86_64/vornel and bin/windows-x86_64/vornel.exe, with README.md, its notes
(docs/) and the sample (examples/) beside them. The programs are built first through the presets plugin-linux
(static, not static-pie, and stripped: it runs on any x86-64 Linux) and plugin-windows (the
MinGW-w64 cross build, static and stripped). --no-programs makes a developer's quick zip of the
plugin's files alone, which the provider runs only with a program set or on PATH. The entries
are sorted and dated 1980-01-01, so that the same files give the same bytes.
    qgis/make_plugin_zip.py [--no-programs] [--jobs N] [ZIP]
        (default: build/vornel_processing-VERSION.zip)"""

import argparse
import configparser
import os
import stat
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
PLUGIN = "vornel_processing"
# Each program's place in the plugin's folder, its preset and what that preset builds.
PROGRAMS = (("bin/linux-x86_64/vornel", "plugin-linux", "build-plugin-linux/vornel"),
            ("bin/windows-x86_64/vornel.exe", "plugin-windows", "build-plugin-windows/vornel.exe"))
# The README links to the notes in docs/, which come with it.
DOCUMENTS = ("README.md", "docs/architecture.md", "docs/development.md", "docs/performance.md",
             "examples/vornel.dat", "examples/uso.asc", "examples/perm.asc", "examples/bacini.asc")


def plugin_files():
    """The plugin's files, relative to its folder, sorted."""
    folder = os.path.join(HERE, PLUGIN)
    names = []
    for top, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in files:
            if not name.endswith((".pyc", ".pyo")):
                names.append(os.path.relpath(os.path.join(top, name), folder).replace(os.sep, "/"))
    return sorted(names)


def plugin_version():
    metadata = configparser.ConfigParser()
    metadata.read(os.path.join(HERE, PLUGIN, "metadata.txt"), encoding="utf-8")
    return metadata["general"]["version"]


def build_programs(jobs):
    """Builds each program through its preset; {name in the plugin's folder: built file}."""
    for _, preset, _ in PROGRAMS:
        subprocess.run(["cmake", "--preset", preset], cwd=SOURCE, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", preset, "--target", "vornel",
                        "-j", str(jobs)], cwd=SOURCE, check=True, stdout=subprocess.DEVNULL)
    return {name: os.path.join(SOURCE, built) for name, _, built in PROGRAMS}


def documents():
    """The README with its notes and the sample's input files, as in the other packages."""
    return {name: os.path.join(SOURCE, name) for name in DOCUMENTS}


def make_zip(path, extras=None):
    """Writes the zip of the plugin's files and the extras ({name in the plugin's folder: file});
    those in bin/ keep an executable mode for the unzip tools that restore it."""
    entries = {name: os.path.join(HERE, PLUGIN, name) for name in plugin_files()}
    entries.update(extras or {})
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(entries):
            entry = zipfile.ZipInfo(PLUGIN + "/" + name, date_time=(1980, 1, 1, 0, 0, 0))
            entry.compress_type = zipfile.ZIP_DEFLATED
            mode = 0o755 if name.startswith("bin/") else 0o644
            entry.external_attr = (stat.S_IFREG | mode) << 16
            with open(entries[name], "rb") as source:
                archive.writestr(entry, source.read(), compresslevel=9)
    return path


def described(path, programs):
    """What the builder prints: the zip, its size and its programs, or that it holds none."""
    size = os.path.getsize(path)
    text = "{}: {} bytes ({:.2f} MB)".format(path, size, size / 1e6)
    if not programs:
        return text + ", holding no program: the provider needs VORNEL_PROGRAM, the path in " \
                      "Processing options or vornel on PATH"
    return text + ", with " + ", ".join("{} ({} bytes)".format(name, os.path.getsize(built))
                                        for name, built in sorted(programs.items()))


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("zip", nargs="?", default=os.path.join(
        SOURCE, "build", "{}-{}.zip".format(PLUGIN, plugin_version())))
    parser.add_argument("--no-programs", action="store_true",
                        help="a developer's quick zip: the plugin's files alone")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                        help="parallel jobs of each program's build")
    options = parser.parse_args(arguments)
    programs = {} if options.no_programs else build_programs(options.jobs)
    extras = dict(programs, **documents()) if programs else {}
    target = os.path.abspath(options.zip)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    print(described(make_zip(target, extras), programs))


if __name__ == "__main__":
    main(sys.argv[1:])
