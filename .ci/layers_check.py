#!/usr/bin/env python3
"""Checks that the folders of src/ include one another one way only.

Each folder may include its own headers and those of the folders ranked below it; inputs and
mapping, the run's stages, share a rank and include neither each other. Inside a folder, no two
units (a header with its source) may include one another in a circle.

An include is found as the compiler finds it: a quoted name beside the including file first, then
under src/ (the include path); a name in angle brackets under src/, else it is the system's. A
quoted name found in neither place is a fault too, since the check cannot see where it leads.
"""
import pathlib
import re
import sys

RANKS = {"platform": 0, "textio": 1, "model": 2, "inputs": 3, "mapping": 3, "driver": 4, "main": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def includes(path, src):
    """The files under src/ that path includes, and the quoted names found nowhere."""
    found, unresolved = [], []
    for delimiter, name in INCLUDE.findall(path.read_text(encoding="utf-8")):
        places = [path.parent / name, src / name] if delimiter == '"' else [src / name]
        target = next((place.resolve() for place in places if place.is_file()), None)
        if target is not None and src in target.parents:
            found.append(target.relative_to(src))
        elif target is None and delimiter == '"':
            unresolved.append(name)
    return found, unresolved


def main():
    src = (pathlib.Path(__file__).parent.parent / "src").resolve()
    faults = []
    graph = {}  # "folder/unit" -> the units of the same folder that it includes
    for path in sorted(src.glob("*/*")):
        folder = path.parent.name
        if folder not in RANKS:
            faults.append(f"{path.relative_to(src)}: folder without a rank")
            continue
        node = f"{folder}/{path.stem}"
        graph.setdefault(node, set())
        found, unresolved = includes(path, src)
        faults += [f"{folder}/{path.name} includes {name}, found nowhere" for name in unresolved]
        for included in found:
            target = included.parts[0] if len(included.parts) > 1 else ""
            if target == folder:
                unit = f"{target}/{included.stem}"
                if unit != node:
                    graph[node].add(unit)
            elif RANKS.get(target, 99) >= RANKS[folder]:
                faults.append(f"{folder}/{path.name} includes {included.as_posix()}")

    def cycle_from(node, trail):
        if node in trail:
            return trail[trail.index(node):] + [node]
        for other in graph.get(node, ()):
            found = cycle_from(other, trail + [node])
            if found:
                return found
        return None

    for node in graph:
        found = cycle_from(node, [])
        if found:
            faults.append("circle: " + " -> ".join(found))
            break
    for fault in faults:
        print(f"layers: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
