"""The program's version, as `vornel --version` gives it, checked against the plugin's own: a
program from before the runoff options ignores its command line, and would take --storm as
nothing. Plain Python, no QGIS."""

import configparser
import os
import re
import subprocess
import tempfile

from .i18n import tr
from .program_run import ProgramError

PLUGIN_FOLDER = os.path.dirname(os.path.abspath(__file__))
# How long a program may take to answer, in seconds: one that ignores --version runs a batch in
# an empty folder, which stops at once.
ANSWER_SECONDS = 30
_checked = {}  # (path, size, mtime): the version found, so that each program is asked once


def plugin_version():
    """The plugin's version, from its metadata.txt: "2026.0"."""
    metadata = configparser.ConfigParser()
    metadata.read(os.path.join(PLUGIN_FOLDER, "metadata.txt"), encoding="utf-8")
    return metadata["general"]["version"]


def version_key(text):
    return tuple(int(part) for part in text.split("."))


def answer_of(program):
    """What the program prints for --version, run in an empty folder of its own with no input,
    so that a program that ignores the option writes its files there; "" when it prints
    nothing or cannot be run."""
    with tempfile.TemporaryDirectory(prefix="vornel-version-") as folder:
        try:
            run = subprocess.run(
                [program, "--version"], cwd=folder, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=ANSWER_SECONDS,
                creationflags=getattr(subprocess, "CREATE_NO_WINDOW", 0))
        except (OSError, subprocess.TimeoutExpired):
            return ""
    return run.stdout.decode("latin-1").strip()


def program_version(program):
    """The version that the program states ("2026.0"), or None when it states none."""
    status = os.stat(program)
    key = (program, status.st_size, status.st_mtime_ns)
    if key not in _checked:
        found = re.fullmatch(r"vornel ([0-9]+(?:\.[0-9]+)*)", answer_of(program))
        _checked[key] = found.group(1) if found else None
    return _checked[key]


def check_program(program):
    """Refuses a program older than the plugin, saying which it found."""
    wanted = plugin_version()
    found = program_version(program)
    if found is None:
        raise ProgramError(tr(
            "The VORNEL program {} is too old for this plugin: it does not answer --version, as "
            "programs before {} do not. Install the plugin's full zip, or a program of version "
            "{} or later.").format(program, wanted, wanted))
    if version_key(found) < version_key(wanted):
        raise ProgramError(tr(
            "The VORNEL program {} is version {}, older than this plugin ({}). Install the "
            "plugin's full zip, or a program of version {} or later.").format(
                program, found, wanted, wanted))
