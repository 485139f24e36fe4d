"""Where the program is found, in this order: the environment variable VORNEL_PROGRAM, the path
set in Processing options, the program that the plugin's zip carries for this platform in its
bin/ folder, then vornel on PATH. A value set that is not a file is an error, never a fallback.
Plain Python, no QGIS."""

import filecmp
import os
import platform
import shutil
import stat
import sys
import tempfile
from dataclasses import dataclass, field

from .i18n import tr
from .program_run import ProgramError

VARIABLE = "VORNEL_PROGRAM"
# The platforms whose program the full zip carries, each in bin/ under this folder name.
CARRIED = ("linux-x86_64", "windows-x86_64")
EXECUTABLE = stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH


@dataclass(frozen=True)
class Places:
    """Where to look: the variable's and the option's values ("" when unset), the plugin's
    folder, the QGIS profile's folder (where a bundled program that cannot run in the plugin's
    folder is copied), and the platform as sys.platform and platform.machine() name it."""
    variable: str
    setting: str
    plugin_folder: str
    profile_folder: str
    system: str = sys.platform
    machine: str = field(default_factory=platform.machine)


@dataclass(frozen=True)
class Program:
    path: str
    source: str  # where it was found, in the user's words, for the log


def platform_folder(places):
    """The name of this platform's folder in bin/ ("linux-x86_64"), whether carried or not."""
    system = {"win32": "windows", "darwin": "macos"}.get(
        places.system, places.system.rstrip("0123456789"))
    machine = places.machine.lower()
    return "{}-{}".format(system, "x86_64" if machine in ("x86_64", "amd64") else machine)


def bundled_path(places):
    """The path of the bundled program for this platform, or "" where the zip carries none."""
    folder = platform_folder(places)
    if folder not in CARRIED:
        return ""
    name = "vornel.exe" if places.system == "win32" else "vornel"
    return os.path.join(places.plugin_folder, "bin", folder, name)


def find_program(places):
    """The program to run and where it came from; ProgramError when there is none."""
    for value, source in ((places.variable, tr("the environment variable VORNEL_PROGRAM")),
                          (places.setting, tr("Processing options, Providers, VORNEL"))):
        if value:
            if not os.path.isfile(value):
                raise ProgramError(
                    tr("The VORNEL program set in {} is not a file: {}").format(source, value))
            # Absolute, as the program runs in its run folder.
            return Program(os.path.abspath(value), source)
    bundled = bundled_path(places)
    if bundled and os.path.isfile(bundled):
        return runnable(bundled, places)
    found = shutil.which("vornel")
    if found is not None:
        return Program(os.path.abspath(found), tr("PATH"))
    raise ProgramError(not_found(places, bundled))


def not_found(places, bundled):
    """Why no program was found, with the four places where one is looked for."""
    places_text = tr(
        "set its path in the environment variable VORNEL_PROGRAM or in Processing options, "
        "Providers, VORNEL, or put vornel (vornel.exe on Windows) on PATH")
    if bundled:
        return tr("The VORNEL program was not found: this copy of the plugin holds no program "
                  "({} is missing: a zip built without programs, or the source tree). Install the "
                  "plugin's full zip, or {}.").format(
                      os.path.relpath(bundled, places.plugin_folder).replace(os.sep, "/"),
                      places_text)
    return tr("The VORNEL program was not found: the plugin carries programs for Linux and Windows "
              "on x86-64 only, not for {}. Build vornel from its sources (cmake --preset default "
              "&& cmake --build --preset default --target vornel) and {}.").format(
                  platform_folder(places), places_text)


def runnable(path, places):
    """The bundled program at path, its executable bit restored where the unzip dropped it
    (QGIS's Install from ZIP writes every file without its mode); where the plugin's folder
    cannot take that bit or run a program (read-only, or mounted noexec), a copy of it in the
    QGIS profile's folder."""
    source = tr("the plugin's bin/{}").format(platform_folder(places))
    if made_executable(path):
        return Program(path, source)
    copy = os.path.join(places.profile_folder, "vornel", platform_folder(places),
                        os.path.basename(path))
    cannot_run = tr("The VORNEL program {} cannot run in the plugin's folder (read-only, or "
                    "mounted noexec)").format(path)
    try:
        if not (os.path.isfile(copy) and filecmp.cmp(path, copy, shallow=False)):
            copy_program(path, copy)
    except OSError as error:
        raise ProgramError(tr("{}, and it cannot be copied to {}: {}").format(
            cannot_run, copy, error)) from None
    if not made_executable(copy):
        raise ProgramError(tr("{}, nor in the QGIS profile's folder, as {}: set a program that "
                              "can run in the environment variable VORNEL_PROGRAM or in "
                              "Processing options, Providers, VORNEL, or put vornel on "
                              "PATH.").format(cannot_run, copy))
    return Program(copy, tr("{}, copied into the QGIS profile's folder").format(source))


def made_executable(path):
    """Whether path can be run, once its executable bits are set where they are missing. On a
    folder mounted noexec the check fails even with the bits set."""
    if os.access(path, os.X_OK):
        return True
    try:
        os.chmod(path, os.stat(path).st_mode | EXECUTABLE)
    except OSError:
        return False
    return os.access(path, os.X_OK)


def copy_program(path, copy):
    """Copies the program to copy through a temporary name beside it, so that a run that starts
    meanwhile never finds half a program."""
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=os.path.dirname(copy), prefix=".vornel-")
    try:
        with os.fdopen(handle, "wb") as target, open(path, "rb") as source:
            shutil.copyfileobj(source, target)
        os.chmod(temporary, 0o755)
        os.replace(temporary, copy)
    except OSError:
        os.remove(temporary)
        raise
