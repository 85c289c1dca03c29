#!/usr/bin/env python3
"""The release preset's compiler over every source file of a build, its front end only.

  gcc_warnings.py BUILD_DIR [JOBS]

Reads BUILD_DIR/compile_commands.json (the release preset's: GCC, its flags) and compiles every
source file the build has with `-fsyntax-only -Werror`: parsing, name lookup, template
instantiation and every warning the compiler gives there (-Wall -Wextra as the build sets them:
-Wdangling-else, unused names, sign comparisons, missing initialisers, misleading indentation,
deprecated copies and the like), no code generated. A warning that needs the optimiser's data
flow (-Wmaybe-uninitialized, -Warray-bounds, -Wstringop-overflow, -Wnull-dereference and their
kin) is not found this way, nor one of the linker.

To pay for the headers once per batch rather than once per file, the files of all targets that
compile with the same flags are read together in batches of up to BATCH files (two files that
declare the same file-local name apart, as scripts/layers.py batches them; the files the build
compiles alone stay alone). A batch that fails is taken apart, first by target, then in halves
(the files of one unit of the build together), until each part passes or a unit of the build,
compiled as the build compiles it, fails: only those failures count. Prints one line, or the compiler's words for each failing file; exit 1 then.
Standard library only.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layers import clashes, file_local_names  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BATCH = 64  # files per batch at most: a bounded memory for each compiler


def alone_in_build():
    """The files cmake/LumoTargets.cmake compiles alone (LUMO_NO_UNITY): names clash there."""
    text = open(os.path.join(ROOT, "cmake", "LumoTargets.cmake"), encoding="utf-8").read()
    m = re.search(r"set\(LUMO_NO_UNITY\s+([^)]*)\)", text)
    return {os.path.join(ROOT, p) for p in m.group(1).split()} if m else set()


def units(build):
    """{(flags, folder): [(source, the build's own unit for it, its target)]}: the files of every
    target that compiles with the same flags (most libraries and programs do) come together."""
    groups = {}
    for e in json.load(open(os.path.join(build, "compile_commands.json"), encoding="utf-8")):
        args = shlex.split(e["command"])
        out = args[args.index("-o") + 1] if "-o" in args else ""
        target = re.sub(r"\.dir/.*", "", out)
        skip = {"-c", e["file"]}
        flags, i = [], 0
        while i < len(args):
            if args[i] == "-o":
                i += 2
                continue
            if args[i] not in skip:
                flags.append(args[i])
            i += 1
        members = [e["file"]]
        if os.sep + "unity" + os.sep in e["file"]:
            text = open(e["file"], encoding="utf-8").read()
            members = [os.path.join(ROOT, p) for p in re.findall(r'^#include "([^"]+)"', text, re.M)]
        key = (tuple(flags), e["directory"])
        groups.setdefault(key, []).extend((m, e["file"], target) for m in members)
    return groups


def batches(sources, alone):
    """Lists of (source, own unit, target): at most BATCH files each, no two that clash."""
    out = []  # [files, names]
    for member in sources:
        src = member[0]
        if src in alone or not src.endswith((".cpp", ".cc")):
            out.append([[member], None])
            continue
        names = file_local_names(open(src, encoding="utf-8", errors="replace").read())
        for b in out:
            if b[1] is not None and len(b[0]) < BATCH and not clashes(names, b[1]):
                b[0].append(member)
                b[1].update(names)
                break
        else:
            out.append([[member], dict(names)])
    return [b[0] for b in out]


def compile_unit(flags, folder, path):
    cmd = [flags[0], "-fsyntax-only", "-Werror", "-fdiagnostics-color=never"] + list(flags[1:]) + [path]
    p = subprocess.run(cmd, cwd=folder, capture_output=True, text=True)
    return p.returncode, p.stderr


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count() or 1
    start = time.time()
    alone = alone_in_build()
    work_dir = os.path.join(build, "batches")
    os.makedirs(work_dir, exist_ok=True)
    work = []  # (flags, folder, batch path or own unit, [(source, own unit)])
    for g, ((flags, folder), sources) in enumerate(units(build).items()):
        for n, part in enumerate(batches(sources, alone)):
            if len(part) == 1:
                work.append((flags, folder, part[0][0], part))
                continue
            path = os.path.join(work_dir, f"flags{g}_{n}.cpp")
            text = "".join(f'#include "{src}"\n' for src, _, _ in part)
            if not os.path.exists(path) or open(path, encoding="utf-8").read() != text:
                with open(path, "w", encoding="utf-8") as fh:
                    fh.write(text)
            work.append((flags, folder, path, part))
    work.sort(key=lambda w: -len(w[3]))  # the largest first, so that the last to end are small

    def check(w):
        """[(unit, code, words)] of the units that decided, and the batches that were split."""
        flags, folder, path, part = w
        rc, err = compile_unit(flags, folder, path)
        owns = list(dict.fromkeys(own for _, own, _ in part))
        targets = list(dict.fromkeys(target for _, _, target in part))
        if rc == 0 or len(part) == 1:
            return [(path, rc, err)], []
        if len(owns) == 1:
            # The files of one unit of the build: that unit, as the build compiles it, decides.
            return [(owns[0],) + compile_unit(flags, folder, owns[0])], [(path, err)]
        # Apart: first the files of each target (two libraries may declare the same name in their
        # headers), then two halves, the files of each unit of the build kept together. A clash
        # the batching did not see (a name from a header, a definition the rough reading missed)
        # is found in a step or two; a warning leads down to its file's own unit.
        if len(targets) > 1:
            sides = [[p for p in part if p[2] == t] for t in targets]
        else:
            half = set(owns[: len(owns) // 2])
            sides = [[p for p in part if p[1] in half], [p for p in part if p[1] not in half]]
        decided, split = [], [(path, err)]
        for n, side in enumerate(sides):
            sub = path[: -len(".cpp")] + f"_{n}.cpp"
            with open(sub, "w", encoding="utf-8") as fh:
                fh.write("".join(f'#include "{src}"\n' for src, _, _ in side))
            done, more = check((flags, folder, sub if len(side) > 1 else side[0][0], side))
            decided += done
            split += more
        return decided, split

    with ThreadPoolExecutor(max(1, jobs)) as pool:
        results = list(pool.map(check, work))
    failed = [(path, err) for done, _ in results for path, rc, err in done if rc != 0]
    split = [s for _, more in results for s in more]
    files = sum(len(w[3]) for w in work)
    took = time.time() - start
    for path, err in failed:
        print(f"{os.path.relpath(path, ROOT)}:\n{err.rstrip()}")
    # A batch that fails where its parts pass holds two files that cannot share a unit: only time
    # is lost; the compiler's first words tell which (a name for scripts/layers.py to see).
    for path, err in split if not failed else []:
        first = next((line for line in err.splitlines() if "error" in line), "")
        print(f"  batch {os.path.basename(path)} split: {first.strip()[:160]}")
    print(f"gcc warnings: {files} files in {len(work)} units, {len(failed)} failing, {took:.0f} s"
          + (f", {len(split)} batches split" if split else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
