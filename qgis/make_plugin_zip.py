#!/usr/bin/env python3
"""Builds the plugin zip that QGIS's "Install from ZIP" takes: the folder vornel_processing at
the zip's top, holding the plugin's files and nothing else (no __pycache__). The entries are
sorted and dated 1980-01-01, so that the same sources give the same bytes.
    qgis/make_plugin_zip.py [ZIP]      (default: build/vornel_processing-VERSION.zip)"""

import configparser
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PLUGIN = "vornel_processing"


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


def make_zip(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in plugin_files():
            entry = zipfile.ZipInfo(PLUGIN + "/" + name, date_time=(1980, 1, 1, 0, 0, 0))
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            with open(os.path.join(HERE, PLUGIN, name), "rb") as source:
                archive.writestr(entry, source.read())
    return path


if __name__ == "__main__":
    default = os.path.join(HERE, "..", "build", "{}-{}.zip".format(PLUGIN, plugin_version()))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(default)
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    print(make_zip(target))
