#!/usr/bin/env python3
# The CPU time (user + sys) of compiling a set of translation units of a
# configured build, each from its command in compile_commands.json, without
# ccache; with --no-pch the precompiled header is left out of each command.
#
#   bench/compile_cost.py <build folder> [--no-pch] <source> ...
import json
import os
import re
import shlex
import subprocess
import sys
import time


def main():
    args = sys.argv[1:]
    build = os.path.abspath(args.pop(0))
    no_pch = "--no-pch" in args
    sources = [a for a in args if a != "--no-pch"]
    commands = {os.path.realpath(e["file"]): e for e in json.load(open(os.path.join(build, "compile_commands.json")))}
    total_cpu = total_wall = 0.0
    for src in sources:
        e = commands.get(os.path.realpath(src))
        if e is None:
            print(f"{src}: not in the build", file=sys.stderr)
            return 2
        argv = shlex.split(e["command"])
        if no_pch:
            out = []
            skip = False
            for a in argv:
                if skip:
                    skip = False
                    continue
                if a == "-include" and True:
                    skip = True
                    continue
                if a == "-Winvalid-pch":
                    continue
                out.append(a)
            argv = out
        # The object goes nowhere; the dependency file too.
        i = argv.index("-o")
        argv[i + 1] = "/dev/null"
        argv = [a for a in argv if not re.match(r"^-M[DFT]$", a)]
        before = os.times()
        t0 = time.monotonic()
        r = subprocess.run(argv, cwd=e["directory"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.monotonic() - t0
        after = os.times()
        cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
        if r.returncode != 0:
            print(f"{src}: failed\n{r.stderr.decode()[:2000]}", file=sys.stderr)
            return 1
        total_cpu += cpu
        total_wall += wall
        print(f"{cpu:7.2f} s CPU {wall:7.2f} s wall  {os.path.relpath(src)}")
    print(f"{total_cpu:7.2f} s CPU {total_wall:7.2f} s wall  in all ({len(sources)} units)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
