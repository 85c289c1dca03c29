#!/usr/bin/env python3
"""The release preset's compiler over every unit of a build, its optimiser included.

  gcc_warnings.py BUILD_DIR [JOBS [PROGRAM...]]

BUILD_DIR is a build folder configured with the release preset (GCC, -O2, warnings as errors).
Compiles every object file of it (with PROGRAMs: every object file those programs are linked
from) as the build compiles it, JOBS compilers at once (ninja, `-k 0`:
every failing unit, not only the first), and nothing more: no archive, no link. So it finds every
warning GCC gives on this tree, the front end's (-Wall -Wextra: -Wdangling-else, unused names,
sign comparisons, missing initialisers) and those that need the optimiser's data flow
(-Wmaybe-uninitialized, -Warray-bounds, -Wstringop-overflow, -Wnull-dereference and their kin),
which a front-end pass (-fsyntax-only) never sees; only the linker's are left to the full build
(`make test-release`). The compiler cache serves units already compiled with the same flags.
Prints one line, or the compiler's words for each failing unit and then the line; exit 1 then.
Standard library only.
"""
import os
import re
import resource
import subprocess
import sys
import time



def object_targets(build):
    """Every object file of the build: the outputs of its C and C++ compile rules."""
    out = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True, text=True,
                         check=True).stdout
    objects = []
    for line in out.splitlines():
        path, _, rule = line.rpartition(": ")
        if rule.startswith(("CXX_COMPILER__", "C_COMPILER__")):
            objects.append(path)
    return objects


def program_objects(build, programs):
    """The object files the programs are linked from, their libraries' included."""
    out = subprocess.run(["ninja", "-C", build, "-t", "inputs"] + programs, capture_output=True, text=True,
                         check=True).stdout
    compiled = set(object_targets(build))
    return [path for path in out.split() if path in compiled]


def failures(log):
    """[(object, the compiler's words)] of each unit ninja reports as failed."""
    found = []
    current = None
    for line in log.splitlines():
        m = re.match(r"FAILED: (\S+)", line)
        if m:
            current = [m.group(1), []]
            found.append(current)
        elif re.match(r"\[\d+/\d+\] |ninja: ", line):
            current = None
        elif current is not None and not current[1] and line.startswith(("/", "ccache ")):
            continue  # the command line itself
        elif current is not None:
            current[1].append(line)
    return [(obj, "\n".join(words).rstrip()) for obj, words in found]


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count() or 1
    start = time.time()
    programs = sys.argv[3:]
    objects = program_objects(build, programs) if programs else object_targets(build)
    if not objects:
        print(f"gcc warnings: no object files in {build}")
        return 1
    # ninja's words go to a file as they come, so that a failing unit can be read while the rest
    # still compile.
    log_path = os.path.join(build, "gcc-warnings.log")
    with open(log_path, "w", encoding="utf-8") as log:
        rc = subprocess.run(["ninja", "-C", build, "-k", "0", "-j", str(max(1, jobs))] + objects,
                            stdout=log, stderr=subprocess.STDOUT).returncode
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    text = open(log_path, encoding="utf-8", errors="replace").read()
    failed = failures(text)
    for obj, words in failed:
        print(f"{obj}:\n{words}")
    if rc != 0 and not failed:
        print(text.rstrip()[-4000:])  # ninja itself failed (a generator step): its own words
    print(f"gcc warnings: {len(objects)} units, {len(failed)} failing, {time.time() - start:.0f} s, "
          f"CPU {(used.ru_utime + used.ru_stime) / 60:.1f} min")
    return 1 if rc != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
