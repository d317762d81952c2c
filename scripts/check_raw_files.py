#!/usr/bin/env python3
"""Raw file calls live only in runtime/, native/, runner/ and the sealed-file
code of desktop/ (listed below); every other source of the application reaches
files through runtime/files. Prints each call found elsewhere and fails."""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)

# Folders whose code may call the system's file functions directly.
ALLOWED_FOLDERS = {"runtime", "native", "runner"}
# Not application code: tests, benchmarks, fuzz harnesses, build trees, tools.
SKIPPED_FOLDERS = {"tests", "bench", "fuzz", "scripts", "cmake", "build", "build-release", ".git"}
# The sealed-file code of desktop/: the sealed layer, the vault file, the data
# folder's own set-up and locks, and the plain copies handed to native code.
ALLOWED_DESKTOP = {
    "sealed_file.cpp", "sealed_file.h", "sealed_io.cpp", "sealed_io.h", "sealed_format.cpp", "sealed_format.h",
    "seal_plain.cpp", "seal_plain.h", "open_seal.cpp", "open_seal.h", "vault_file.cpp", "vault_file.h",
    "native_copies.cpp", "native_copies.h", "paths.cpp", "paths.h", "engine_files.cpp", "engine_files.h",
    "desk_db.cpp", "desk_db.h",
}

# Files that still hold raw calls and are yet to move to runtime/files; each is
# checked again as soon as it leaves this list. No file joins it.
PENDING = {
    "app/dev_start.cpp",       # the development start's throw-away folder
    "desktop/desk_start.cpp",  # the first-run test for a vault file
    "desktop/desk_wipe.cpp",   # the wipe's clear of the data folder
    "ui/gallery/gallery_main.cpp",  # a development program (its memory reading)
}

PATTERNS = [
    (re.compile(r"#\s*include\s*<(filesystem|fstream)>"), "a raw file header"),
    (re.compile(r"\bstd::filesystem::"), "std::filesystem"),
    (re.compile(r"\bstd::(i|o)?fstream\b"), "an fstream"),
    (re.compile(r"(?<![\w.>])(std::)?f(d)?open\s*\("), "fopen"),
    (re.compile(r"(?<![\w.>])(::)?(opendir|fdopendir)\s*\("), "opendir"),
    (re.compile(r"(?<![\w>.])::(open|openat|unlink|unlinkat|rmdir|mkdir|rename|renameat|stat|lstat|fstat|"
                r"realpath|fsync|fdatasync|truncate|ftruncate|creat|symlink|readlink|chmod)\s*\("),
     "a POSIX file call"),
]


def allowed(rel: pathlib.PurePosixPath) -> bool:
    top = rel.parts[0]
    if top in ALLOWED_FOLDERS:
        return True
    return top == "desktop" and len(rel.parts) == 2 and rel.parts[1] in ALLOWED_DESKTOP


def code_of(line: str) -> str:
    # Drops a line comment and the text of string literals.
    line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
    cut = line.find("//")
    return line if cut < 0 else line[:cut]


def main() -> int:
    found = []
    for path in sorted(ROOT.rglob("*")):
        if path.suffix not in {".cpp", ".h", ".cc", ".hpp"} or not path.is_file():
            continue
        rel = pathlib.PurePosixPath(path.relative_to(ROOT).as_posix())
        if rel.parts[0] in SKIPPED_FOLDERS or rel.parts[0].startswith("build") or len(rel.parts) < 2:
            continue
        if allowed(rel) or str(rel) in PENDING:
            continue
        in_block = False
        for number, raw in enumerate(path.read_text(errors="replace").splitlines(), 1):
            line = raw
            if in_block:
                end = line.find("*/")
                if end < 0:
                    continue
                line = line[end + 2:]
                in_block = False
            start = line.find("/*")
            if start >= 0 and line.find("*/", start) < 0:
                line = line[:start]
                in_block = True
            line = code_of(line)
            for pattern, what in PATTERNS:
                if pattern.search(line):
                    found.append(f"{rel}:{number}: {what}: {raw.strip()}")
    for f in found:
        print(f)
    if found:
        print(f"{len(found)} raw file call(s) outside runtime/, native/, runner/ and the sealed-file code of desktop/;"
              " use runtime/files instead.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
