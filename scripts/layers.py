#!/usr/bin/env python3
"""The layer table of the source tree (cmake/layers.md) and the two things made from it.

  layers.py check     every #include "..." against the table (file:line on a violation), every
                      source file in a folder the table names, the table in ARCHITECTURE.md
                      equal to the one in cmake/layers.md, no stale exception, every header that
                      defines classes named after one of them or listed in ARCHITECTURE.md;
                      exit 1 on a fault
  layers.py cmake     the CMake calls that make the libraries and programs (used by
                      cmake/LumoTargets.cmake at configure time)

Standard library only.
"""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = "cmake/layers.md"
ARCHITECTURE = "ARCHITECTURE.md"
SOURCE_ROOTS = ("src", "sim", "app", "tools", "bench", "fuzz", "tests")
SOURCE_EXT = (".cpp", ".cc", ".c")
HEADER_EXT = (".h", ".hpp")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CLASS_RE = re.compile(r"^class\s+(\w+)(?:\s+final)?\s*(?::[^{;]*)?\{", re.M)
NAMED_ROOTS = ("src/", "sim/", "app/", "tools/")


class Row:
    def __init__(self, index, subsystem, folder, library, may_include):
        self.index = index
        self.subsystem = subsystem
        self.folder = folder.split("/")
        words = library.split()
        self.library = words[0]
        self.program = "(program)" in library or self.library.startswith("test_")
        self.may_include = [p.strip() for p in split_top(may_include)]
        self.rank = index  # set to the first row of the same library after parsing

    def match(self, parts):
        """(specificity, wildcard value) when the file parts lie in this row's folder."""
        if len(parts) <= len(self.folder):
            return None
        wild = None
        for pat, part in zip(self.folder, parts):
            if pat == "*":
                wild = part
            elif pat != part:
                return None
        literal = sum(1 for p in self.folder if p != "*")
        return (len(self.folder), literal), wild


def split_top(text):
    """Splits at commas outside braces."""
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur)
    return out


def expand(pattern):
    """"a/{b,c}" -> ["a/b", "a/c"] (nested braces allowed)."""
    m = re.search(r"\{([^{}]*)\}", pattern)
    if not m:
        return [pattern]
    out = []
    for alt in m.group(1).split(","):
        out.extend(expand(pattern[: m.start()] + alt.strip() + pattern[m.end():]))
    return out


class Table:
    def __init__(self, root):
        self.root = root
        text = read(os.path.join(root, TABLE))
        self.rows, self.exceptions, self.table_lines = [], [], []
        section = None
        for line in text.splitlines():
            if line.startswith("| subsystem |"):
                section = "layers"
            elif line.startswith("| file |"):
                section = "exceptions"
            elif not line.startswith("|"):
                section = None
            if section is None:
                continue
            if section == "layers":
                self.table_lines.append(line)
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if cells[0] in ("subsystem", "file") or set(cells[0]) <= {"-"}:
                continue
            if section == "layers":
                self.rows.append(Row(len(self.rows), *cells[:4]))
            elif section == "exceptions":
                self.exceptions.append((cells[0], cells[1], cells[2]))
        first = {}
        for row in self.rows:
            row.rank = first.setdefault(row.library, row.index)

    def owner(self, path):
        """(row, wildcard value) of the most specific row whose folder holds `path`."""
        parts = path.split("/")
        best = None
        for row in self.rows:
            m = row.match(parts)
            if m and (best is None or m[0] > best[0]):
                best = (m[0], row, m[1])
        return (best[1], best[2]) if best else (None, None)


class Instance:
    """One row applied to one folder name: a library or program and its folder."""

    def __init__(self, row, wild):
        self.row = row
        self.wild = wild
        self.folder = "/".join(wild if p == "*" else p for p in row.folder)
        self.name = row.library.replace("{1}", wild or "")
        self.include_path = include_path(self.folder)
        self.permits = []
        for perm in row.may_include:
            for p in expand(perm.replace("{1}", wild or "")):
                self.permits.append(p.split("/"))

    def key(self):
        return (self.row.index, self.wild)

    def covers(self, include):
        parts = include.split("/")
        return any(len(p) < len(parts) and all(a == "*" or a == b for a, b in zip(p, parts))
                   for p in self.permits)


def include_path(path):
    """The spelling after #include " of a repository path."""
    if path.startswith("src/"):
        return path[4:]
    if path.startswith("tests/support"):
        return path[6:]
    return path


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def source_files(root):
    out = []
    for top in SOURCE_ROOTS:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and d != "build")
            for name in sorted(filenames):
                if name.endswith(SOURCE_EXT + HEADER_EXT):
                    out.append(os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/"))
    return out


def resolve(root, including, name):
    """The repository path an include names, searched like the compiler (own folder, src/,
    the root, tests/); None for a header outside the repository."""
    candidates = [os.path.join(os.path.dirname(including), name), os.path.join("src", name), name,
                  os.path.join("tests", name)]
    for c in candidates:
        c = os.path.normpath(c).replace(os.sep, "/")
        if not c.startswith("..") and os.path.isfile(os.path.join(root, c)):
            return c
    return None


def check(root):
    table = Table(root)
    faults = []
    used = set()
    instances = {}

    def instance(path):
        row, wild = table.owner(path)
        if row is None:
            return None
        return instances.setdefault((row.index, wild), Instance(row, wild))

    for path in source_files(root):
        inst = instance(path)
        if inst is None:
            faults.append(f"{path}:1: no row of {TABLE} holds the folder {os.path.dirname(path)}")
            continue
        for lineno, line in enumerate(read(os.path.join(root, path)).splitlines(), 1):
            m = INCLUDE_RE.match(line)
            if not m:
                continue
            target = resolve(root, path, m.group(1))
            if target is None:
                continue
            other = instance(target)
            if other is None or other.key() == inst.key():
                continue
            if other.row.rank <= inst.row.rank and inst.covers(include_path(target)):
                continue
            exception = (path, m.group(1))
            if any(e[:2] == exception for e in table.exceptions):
                used.add(exception)
                continue
            allowed = ", ".join(p for p in inst.row.may_include)
            why = ("a later layer" if inst.covers(include_path(target)) else "not in its list")
            faults.append(f"{path}:{lineno}: includes \"{m.group(1)}\" ({other.row.subsystem}: {why}); "
                          f"{inst.row.subsystem} may include: {allowed}")
    for e in table.exceptions:
        if e[:2] not in used:
            faults.append(f"{TABLE}:1: the exception {e[0]} -> {e[1]} no longer occurs; remove its line")
    arch = read(os.path.join(root, ARCHITECTURE))
    if "\n".join(table.table_lines) not in arch:
        faults.append(f"{ARCHITECTURE}:1: the layer table differs from {TABLE}; copy it over")
    faults.extend(check_names(root, arch))
    for f in faults:
        print(f, file=sys.stderr)
    if faults:
        print(f"layers: {len(faults)} fault(s); rules in {TABLE}", file=sys.stderr)
        return 1
    print(f"layers: {len(source_files(root))} files follow {TABLE}")
    return 0


def check_names(root, arch):
    """A header that defines classes is named after one of them (with the class's own companions
    beside it), or ARCHITECTURE.md lists it under "| header | holds |"."""
    listed, in_table = {}, False
    for line in arch.splitlines():
        if line.startswith("| header | holds |"):
            in_table = True
            continue
        if in_table and not line.startswith("|"):
            in_table = False
        if in_table:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not set(cells[0]) <= {"-"}:
                listed[cells[0].strip("`")] = cells[1]
    faults = []
    for path in source_files(root):
        if not path.endswith(HEADER_EXT) or not path.startswith(NAMED_ROOTS):
            continue
        classes = CLASS_RE.findall(read(os.path.join(root, path)))
        base = os.path.splitext(os.path.basename(path))[0]
        odd = bool(classes) and base not in classes
        if odd and path not in listed:
            faults.append(f"{path}:1: holds {', '.join(classes)} but is named after none of them: "
                          f"name it after its class, split it, or list it in {ARCHITECTURE}")
        elif not odd and path in listed:
            faults.append(f"{ARCHITECTURE}:1: {path} is listed among headers named otherwise, "
                          f"but {'is gone' if not os.path.exists(os.path.join(root, path)) else 'no longer is'}")
    for path in listed:
        if not os.path.exists(os.path.join(root, path)):
            faults.append(f"{ARCHITECTURE}:1: {path} is listed among headers named otherwise, but is gone")
    return faults


def cmake(root, args):
    """Prints the CMake calls: lumo_layer_library(...) and lumo_layer_program(...)."""
    table = Table(root)
    tests_re = re.compile(args.tests) if args.tests else None
    skip_unity = set(s for s in args.no_unity.split(",") if s)
    instances, members = {}, {}
    for path in source_files(root):
        if not path.endswith(SOURCE_EXT):
            continue
        row, wild = table.owner(path)
        if row is None:
            continue  # the check reports it
        folder = os.path.dirname(path)
        if path.startswith("tests/") and not path.startswith("tests/support/") and tests_re \
                and not tests_re.search(folder[len("tests/"):]):
            continue
        name = row.library
        if name.startswith("bench_") or name.startswith("fuzz_"):
            name = name.replace("<file>", os.path.splitext(os.path.basename(path))[0])
        inst = Instance(row, wild)
        inst.name = name.replace("{1}", wild or "")
        kind = "library"
        if row.program:
            kind = "test" if inst.name.startswith("test_") else "program"
        elif path.startswith("sim/") and os.path.basename(path) == "main.cpp":
            kind, inst.name = "program", "lumo-" + (wild or "")
        key = (kind, inst.name)
        instances.setdefault(key, [])
        if inst.key() not in [i.key() for i in instances[key]]:
            instances[key].append(inst)
        members.setdefault(key, []).append(path)

    libraries = {name: insts for (kind, name), insts in instances.items() if kind == "library"}

    def deps_of(insts, own):
        out = []
        for lib, lib_insts in sorted(libraries.items(), key=lambda kv: min(i.row.index for i in kv[1])):
            if lib == own:
                continue
            for inst in insts:
                if any(li.row.rank <= inst.row.rank and inst.covers(li.include_path + "/x")
                       for li in lib_insts):
                    out.append(lib)
                    break
        return out

    def exception_deps(files):
        out = []
        for f, inc, _ in table.exceptions:
            if f in files:
                target = resolve(root, f, inc)
                row, wild = table.owner(target) if target else (None, None)
                if row is not None:
                    out.append(row.library.replace("{1}", wild or ""))
        return out

    unity_dir = args.unity_dir
    lines = []
    for (kind, name), insts in sorted(instances.items(), key=lambda kv: (kv[0][0] != "library",
                                                                          min(i.row.index for i in kv[1]),
                                                                          kv[0][1])):
        files = members[(kind, name)]
        deps = [d for d in deps_of(insts, name) + exception_deps(files) if d != name]
        deps = list(dict.fromkeys(deps))
        sources = unity_sources(root, unity_dir, name, files, args.batch, skip_unity) if unity_dir else files
        folder = insts[0].folder
        call = {"library": "lumo_layer_library", "program": "lumo_layer_program",
                "test": "lumo_layer_test"}[kind]
        lines.append(f"{call}({name} FOLDER {folder}\n  DEPS {' '.join(deps)}\n"
                     f"  SOURCES {' '.join(sources)}\n  ORIGINALS {' '.join(files)})")
    print("\n".join(lines))
    return 0


DECLARED = re.compile(
    r"^\s*(?:static\s+)?(?:inline\s+)?(?:constexpr\s+|const\s+)*"
    r"(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)"           # a type
    r"|^\s*#\s*define\s+(\w+)"                                    # a macro
    r"|^\s*(?:static\s+|inline\s+|constexpr\s+|const\s+)*[\w:<>,\s\*&]+?[\s\*&](\w+)\s*(?:=|\[|\{|;|\()",
    re.M)
ALIAS = re.compile(r"^\s*(?:using|namespace)\s+(\w+)\s*=\s*([^;]+);", re.M)
USING = re.compile(r"^\s*using\s+((?:[\w]+::)+(\w+))\s*;", re.M)
NOT_NAMES = {"if", "for", "while", "switch", "return", "else", "do", "case", "sizeof", "delete",
             "new", "throw", "catch", "try", "operator", "main", "namespace", "using"}


def file_local_names(text):
    """Names a source file declares outside every function and class body: what its anonymous
    namespace, file-scope statics, aliases, using-declarations and macros bring into a batch,
    each with what it stands for (None: a definition of its own). Two files may share an alias or
    using-declaration that stands for the same thing; any other shared name keeps them apart. A
    rough reading, good enough to batch files that compile together."""
    text = re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    chunks, level_ok, cur = [], [True], []
    for ch in text:
        if ch == "{":
            line = "".join(cur)
            in_namespace = re.search(r"namespace(\s+[\w:]+)?\s*$", line) is not None
            if level_ok[-1]:
                chunks.append(line)
            level_ok.append(level_ok[-1] and in_namespace)
            cur = []
        elif ch == "}":
            if level_ok[-1]:
                chunks.append("".join(cur))
            if len(level_ok) > 1:
                level_ok.pop()
            cur = []
        elif ch == ";":
            cur.append(ch)
            if level_ok[-1]:
                chunks.append("".join(cur))
            cur = []
        else:
            cur.append(ch)
    if level_ok[-1]:
        chunks.append("".join(cur))
    names = {}
    for chunk in chunks:
        m = ALIAS.search(chunk)
        if m:
            names[m.group(1)] = "=" + re.sub(r"\s+", "", m.group(2))
            continue
        m = USING.search(chunk)
        if m:
            names[m.group(2)] = "using " + m.group(1)
            continue
        if re.match(r"\s*using\s+namespace\b", chunk):
            continue
        m = re.match(r"\s*(?:struct|class)\s+(\w+)\s*;", chunk)
        if m:  # a forward declaration
            names.setdefault(m.group(1), "declared")
            continue
        for m in DECLARED.finditer(chunk):
            name = next((g for g in m.groups() if g), None)
            if not name or name in NOT_NAMES or name.isdigit():
                continue
            # A capitalised call at namespace level is a macro at work (TEST_F(...)), not a name.
            if m.group(2) is None and re.fullmatch(r"[A-Z][A-Z0-9_]*", name):
                continue
            names[name] = None
    return names


def clashes(a, b):
    return any(n in b and (k is None or b[n] != k) for n, k in a.items())


def unity_sources(root, unity_dir, target, files, batch, skip):
    """Batches of at most `batch` files of one target compiled as one translation unit; two files
    that declare the same file-local name never share a batch. The batch files include the
    sources by their path from the repository root, so the compiler cache sees the same text in
    every clone."""
    out, fs = [], []
    for f in files:
        if f in skip or not f.endswith((".cpp", ".cc")):
            out.append(f)
        else:
            fs.append(f)
    # All the target's folders together: a folder of one or two files (an adapter, a model's
    # screen) compiled alone paid for every header again (GCC's optimised pass took 15.0 CPU
    # minutes with each folder's files batched apart, 13.0 with a target's together).
    fs.sort()
    if len(fs) <= 1 or batch <= 1:
        return out + fs
    folder = os.path.commonpath([os.path.dirname(f) for f in fs])
    chunks = (len(fs) + batch - 1) // batch
    size = (len(fs) + chunks - 1) // chunks
    batches = []  # [files, names]
    for f in fs:
        names = file_local_names(read(os.path.join(root, f)))
        for b in batches:
            if len(b[0]) < size and not clashes(names, b[1]):
                b[0].append(f)
                b[1].update(names)
                break
        else:
            batches.append([[f], dict(names)])
    for n, (part, _) in enumerate(batches):
        if len(part) == 1:
            out.extend(part)
            continue
        name = f"{target}/{folder.replace('/', '_')}_{n}.cpp"
        text = "// Generated by scripts/layers.py: one translation unit for these files.\n" + \
               "".join(f'#include "{p}"\n' for p in part)
        path = os.path.join(unity_dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if not os.path.exists(path) or read(path) != text:
            with open(path, "w", encoding="utf-8") as fh:
                fh.write(text)
        out.append(os.path.relpath(path, root).replace(os.sep, "/") if path.startswith(root) else path)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("check")
    c = sub.add_parser("cmake")
    c.add_argument("--tests", default="", help="regex of test folders (below tests/) to build")
    c.add_argument("--unity-dir", default="", help="folder for batch files; empty: no batches")
    c.add_argument("--batch", type=int, default=16, help="files per batch at most")
    c.add_argument("--no-unity", default="", help="files compiled alone (comma-separated)")
    parser.add_argument("--root", default=ROOT)
    args = parser.parse_args()
    if args.command == "check":
        return check(args.root)
    return cmake(args.root, args)


if __name__ == "__main__":
    sys.exit(main())
