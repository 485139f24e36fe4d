"""What a killed run leaves behind, removed by the next one: each run folder holds a marker with
its process's id and start time and the hidden temporary outputs it writes beside the final
ones; a folder whose process is gone is removed with those files. Where the system does not
tell a process's start time (no /proc), nothing is removed: an id alone may be another's now.
Plain Python, no QGIS."""

import os
import shutil

MARKER = "vornel-run.owner"
RUN_FOLDER_PREFIX = "vornel-"


def process_start(pid):
    """The start time of process pid as the system counts it (clock ticks since boot), or None
    where it has no such process or does not tell."""
    try:
        with open("/proc/{}/stat".format(pid), "rb") as stat:
            fields = stat.read().rsplit(b")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return fields[19].decode("ascii") if len(fields) > 19 else None


def files_sharing_stem(path):
    """The names of the files in path's folder that share its stem: a raster's or a table's side
    files (.csvt, a shapefile's .shx and .dbf)."""
    folder, name = os.path.split(path)
    stem = os.path.splitext(name)[0]
    try:
        names = os.listdir(folder or os.curdir)
    except OSError:
        return []
    return sorted(other for other in names if other == stem or other.startswith(stem + "."))


def remove_temporary(temporary):
    """Removes every file of an output written at temporary (a hidden name of its own)."""
    folder = os.path.dirname(temporary)
    for name in files_sharing_stem(temporary):
        try:
            os.remove(os.path.join(folder, name))
        except OSError:
            pass  # already gone


def mark(folder, temporaries):
    """Writes the marker of this process into its run folder, with the temporary outputs."""
    with open(os.path.join(folder, MARKER), "w", encoding="utf-8") as marker:
        marker.write("{} {}\n".format(os.getpid(), process_start(os.getpid())))
        marker.writelines(path + "\n" for path in temporaries)


def owner_gone(folder):
    """The temporary outputs of a run folder whose process has ended, or None while it runs (or
    where the folder has no readable marker)."""
    try:
        with open(os.path.join(folder, MARKER), encoding="utf-8") as marker:
            lines = marker.read().splitlines()
        pid, start = lines[0].split()
    except (OSError, ValueError, IndexError):
        return None
    if process_start(int(pid)) == start:
        return None
    return [line for line in lines[1:] if line]


def remove_leftovers(root):
    """Removes the run folders in root, and their temporary outputs, of runs whose process is
    gone. Returns the folders removed."""
    if process_start(os.getpid()) is None:
        return []
    removed = []
    try:
        names = os.listdir(root)
    except OSError:
        return []
    for name in names:
        folder = os.path.join(root, name)
        if not name.startswith(RUN_FOLDER_PREFIX) or not os.path.isdir(folder):
            continue
        temporaries = owner_gone(folder)
        if temporaries is None:
            continue
        for temporary in temporaries:
            remove_temporary(temporary)
        shutil.rmtree(folder, ignore_errors=True)
        removed.append(folder)
    return removed
