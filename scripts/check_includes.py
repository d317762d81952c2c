#!/usr/bin/env python3
"""Checks the #include edges between the source folders against the layer table.

Every folder of the application is a node (app/db counts apart from app/, and so
does a subfolder the table names as a node, such as ui/gallery; each
native library folder apart from the others). An include from one node into
another is an edge; each edge must be allowed in the table beside this script
(scripts/include_edges.txt), or be a named exception there for that one file and
header. The table itself is checked against the layer order: an allowed edge
never goes up a layer, and the native libraries include nothing of the
application. An exception that no longer matches an include fails too, so the
table keeps saying what holds today.

Usage: check_includes.py [--root DIR] [--table FILE]
Exit status 0 when every edge holds, 1 otherwise (each fault on its own line).
"""
import argparse
import os
import re
import sys

SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl", ".h.in")
# Folders that are not part of the layered sources.
SKIPPED_TOP = {".git", "tests", "bench", "fuzz", "scripts", "cmake"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


class Table:
    def __init__(self):
        self.level = {}  # node -> layer number (native nodes: None)
        self.native = set()
        self.generated = {}  # generated folder -> node it belongs to
        self.allow = {}  # (from, to) -> line number
        self.exceptions = {}  # (file, header) -> (reason, line number)
        self.faults = []


def read_table(path):
    t = Table()
    layer = 0
    with open(path, encoding="utf-8") as f:
        for no, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            word, _, rest = line.partition(" ")
            rest = rest.strip()
            if word == "layer":
                for node in rest.split():
                    t.level[node] = layer
                layer += 1
            elif word == "native":
                for node in rest.split():
                    t.native.add(node)
            elif word == "generated":
                folder, node = rest.split()
                t.generated[folder] = node
            elif word == "allow":
                m = re.fullmatch(r"(\S+)\s*->\s*(\S+(?:\s+\S+)*)", rest)
                if not m:
                    t.faults.append(f"{path}:{no}: an allow line reads 'allow <from> -> <to> [<to>...]'")
                    continue
                for to in m.group(2).split():
                    t.allow[(m.group(1), to)] = no
            elif word == "except":
                m = re.fullmatch(r"(\S+)\s*->\s*(\S+)\s*:\s*(.+)", rest)
                if not m:
                    t.faults.append(f"{path}:{no}: an except line reads 'except <file> -> <header> : <reason>'")
                    continue
                t.exceptions[(m.group(1), m.group(2))] = (m.group(3), no)
            else:
                t.faults.append(f"{path}:{no}: unknown line '{word}'")
    return t


def node_of(rel, table):
    parts = rel.split("/")
    if len(parts) < 2:
        return None
    top = parts[0]
    if top in table.generated:
        return table.generated[top]
    if top == "app" and len(parts) > 2 and parts[1] == "db":
        return "app/db"
    # A subfolder the table names as a node of its own (ui/gallery).
    if len(parts) > 2 and top + "/" + parts[1] in table.level:
        return top + "/" + parts[1]
    if top == "native" and len(parts) > 2:
        return "native/" + parts[1]
    return top


def sources(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir == ".":
            dirnames[:] = [d for d in dirnames if d not in SKIPPED_TOP and not d.startswith("build")]
            continue
        dirnames[:] = [d for d in dirnames if not d.startswith(".")]
        for name in filenames:
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.join(rel_dir, name).replace(os.sep, "/")


def resolve(root, rel_file, header, table):
    """The header's path inside the tree, or None when it lies outside it."""
    beside = os.path.normpath(os.path.join(os.path.dirname(rel_file), header)).replace(os.sep, "/")
    if not beside.startswith("../") and os.path.isfile(os.path.join(root, beside)):
        return beside
    if os.path.isfile(os.path.join(root, header)):
        return header
    first = header.split("/", 1)[0]
    # A header generated into the build tree under a source folder's name.
    if first in table.generated or ("/" in header and first not in SKIPPED_TOP and os.path.isdir(os.path.join(root, first))):
        return header
    return None


def check(root, table):
    faults = list(table.faults)
    for (a, b), no in table.allow.items():
        for n in (a, b):
            if n not in table.level and n not in table.native:
                faults.append(f"table:{no}: '{n}' is in no layer")
        if a in table.native and b not in table.native:
            faults.append(f"table:{no}: allow {a} -> {b}: the native libraries include nothing of the application")
        if a in table.level and b in table.level and table.level[b] > table.level[a]:
            faults.append(f"table:{no}: allow {a} -> {b} goes up a layer; name the files as exceptions instead")

    used_allow = set()
    used_except = set()
    for rel in sorted(sources(root)):
        src = node_of(rel, table)
        if src is None:
            continue
        if src not in table.level and src not in table.native:
            faults.append(f"{rel}: the folder '{src}' is in no layer of the table")
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for no, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                header = m.group(2)
                target = resolve(root, rel, header, table)
                if target is None:
                    continue
                dst = node_of(target, table)
                if dst is None or dst == src:
                    continue
                if (rel, header) in table.exceptions:
                    used_except.add((rel, header))
                    continue
                if (src, dst) in table.allow:
                    used_allow.add((src, dst))
                    continue
                if dst not in table.level and dst not in table.native:
                    faults.append(f"{rel}:{no}: includes {header} of '{dst}', a folder in no layer of the table")
                elif src in table.native and dst not in table.native:
                    faults.append(f"{rel}:{no}: includes {header}: the native libraries include nothing of the application")
                elif dst in table.level and src in table.level and table.level[dst] > table.level[src]:
                    faults.append(f"{rel}:{no}: includes {header}: '{src}' may not include the higher '{dst}'")
                else:
                    faults.append(f"{rel}:{no}: includes {header}: the edge {src} -> {dst} is not in the table")

    for key, (reason, no) in table.exceptions.items():
        if key not in used_except:
            faults.append(f"table:{no}: the exception {key[0]} -> {key[1]} no longer holds; remove its line")
    for key, no in table.allow.items():
        if key not in used_allow:
            print(f"note: table:{no}: nothing uses allow {key[0]} -> {key[1]} today", file=sys.stderr)
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--table", default=os.path.join(here, "include_edges.txt"))
    args = parser.parse_args()
    faults = check(os.path.abspath(args.root), read_table(args.table))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include edge fault(s); see {args.table}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
