#!/usr/bin/env python3
"""Prints one line for a CTest run and one more per failing test, with that test's last lines;
writes each failing test's whole output to a file of its own.

Usage: test_report.py NAME JUNIT-XML FAILED-DIR CTEST-LOG CTEST-EXIT-CODE DURATION TAIL-LINES
Exits 1 when the run failed."""
import os
import re
import sys
import xml.etree.ElementTree as ET


def main():
    name, junit, failed_dir, log, rc, took, tail = sys.argv[1:8]
    rc, tail = int(rc), int(tail)
    try:
        cases = ET.parse(junit).getroot().iter("testcase")
    except (OSError, ET.ParseError):
        cases = None
    if cases is None:
        print(f"{name}: FAILED ({took}); no results (CTest exit code {rc}); log {log}, its last lines:")
        show(open(log, errors="replace").read(), tail)
        return 1
    # CTest's own word for each test (Failed, ***Timeout, Subprocess aborted, ...).
    verdict = {}
    for line in open(log, errors="replace"):
        m = re.search(r"Test +#\d+: (\S+) \.+\s*(.*?)\s+[\d.]+ sec", line)
        if m:
            verdict[m.group(1)] = m.group(2).lstrip("*")
    passed, failed, disabled = 0, [], 0
    for case in cases:
        status = case.get("status")
        if status == "disabled":
            disabled += 1
        elif status == "run" and case.find("failure") is None:
            passed += 1
        else:
            failed.append(case)
    ok = rc == 0 and not failed
    extra = f", {disabled} disabled" if disabled else ""
    print(f"{name}: {'ok' if ok else 'FAILED'}, {passed} passed, {len(failed)} failed{extra} ({took}); log {log}")
    if failed:
        os.makedirs(failed_dir, exist_ok=True)
    for case in failed:
        test = case.get("name")
        out = case.findtext("system-out") or ""
        path = os.path.join(failed_dir, test.replace("/", "_") + ".log")
        with open(path, "w") as f:
            f.write(out)
        why = verdict.get(test) or ("Not run" if case.get("status") == "notrun" else "Failed")
        print(f"  FAILED {test} ({why}, {float(case.get('time') or 0):.1f} s); log {path}, its last lines:")
        show(out, tail)
    if rc != 0 and not failed:
        print(f"  CTest failed (exit code {rc}); the last lines of {log}:")
        show(open(log, errors="replace").read(), tail)
    return 0 if ok else 1


def show(text, tail):
    for line in text.rstrip("\n").split("\n")[-tail:]:
        print("  | " + line)


if __name__ == "__main__":
    sys.exit(main())
