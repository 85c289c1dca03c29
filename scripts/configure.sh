#!/usr/bin/env bash
# Configures the build folder of a CMake preset (scripts/configure.sh PRESET [cmake options]).
# A folder configured before with another compiler than the preset names is configured afresh:
# left to itself, CMake throws away the old compiler's cache and with it every setting of the
# preset (sanitizers, linker, warnings as errors), and builds with none of them.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
fresh=()
if [ -f "build/$preset/CMakeCache.txt" ] && ! python3 - "$preset" <<'PY'; then fresh=(--fresh); fi
import json, shutil, sys, os
presets = {p["name"]: p for p in json.load(open("CMakePresets.json"))["configurePresets"]}
def variables(name):
    p = presets[name]
    out = {}
    for base in ([p["inherits"]] if isinstance(p.get("inherits"), str) else p.get("inherits", [])):
        out.update(variables(base))
    out.update(p.get("cacheVariables", {}))
    return out
want = variables(sys.argv[1])
cache = {}
for line in open(f"build/{sys.argv[1]}/CMakeCache.txt", errors="replace"):
    name, sep, value = line.rstrip("\n").partition("=")
    if sep and not line.startswith(("//", "#")):
        cache[name.split(":")[0]] = value
for var in ("CMAKE_C_COMPILER", "CMAKE_CXX_COMPILER"):
    named = want.get(var)
    have = cache.get(var, "")
    if named is None:
        continue
    if os.path.realpath(shutil.which(named) or named) != os.path.realpath(shutil.which(have) or have or "/none"):
        sys.exit(1)
PY
# A line on standard error before CMake runs (callers often send its own output to /dev/null).
if [ -f "build/$preset/CMakeCache.txt" ] && [ ${#fresh[@]} -eq 0 ]; then
  echo "configure: build/$preset (cmake --preset $preset)..." >&2
else
  echo "configure: build/$preset, first time (cmake --preset $preset: compiler checks, the source table)..." >&2
fi
cmake --preset "$preset" "${fresh[@]}" "$@"
