#!/usr/bin/env python3
"""Checks that the folders of src/ include one another one way only.

Each folder may include its own headers and those of the folders ranked below it; inputs and
mapping, the run's stages, share a rank and include neither each other. Inside a folder, no two
units (a header with its source) may include one another in a circle.
"""
import pathlib
import re
import sys

RANKS = {"platform": 0, "textio": 1, "model": 2, "inputs": 3, "mapping": 3, "driver": 4, "main": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.MULTILINE)


def includes(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8"))


def main():
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    faults = []
    graph = {}  # "folder/unit" -> the units of the same folder that it includes
    for path in sorted(src.glob("*/*")):
        folder = path.parent.name
        if folder not in RANKS:
            faults.append(f"{path.relative_to(src)}: folder without a rank")
            continue
        node = f"{folder}/{path.stem}"
        graph.setdefault(node, set())
        for target, name in includes(path):
            if target == folder:
                unit = f"{target}/{pathlib.Path(name).stem}"
                if unit != node:
                    graph[node].add(unit)
            elif RANKS.get(target, 99) >= RANKS[folder]:
                faults.append(f"{folder}/{path.name} includes {target}/{name}")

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
