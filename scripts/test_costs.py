#!/usr/bin/env python3
"""Writes cmake/test-costs.txt from a run's CTest JUnit report (build/logs/tests.xml by default):
the seconds each test took, longest first, for the tests of 5 s or more. CTest starts the longest
tests first from it on a clone that has no timings of its own (cmake/TestDiscovery.cmake).

    python3 scripts/test_costs.py [REPORT.xml]
"""
import os
import sys
import xml.etree.ElementTree as ET

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
report = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "logs", "tests.xml")
times = {}
for case in ET.parse(report).getroot().iter("testcase"):
    try:
        seconds = float(case.get("time", "0"))
    except ValueError:
        continue
    if seconds >= 5:
        times[case.get("name")] = seconds
with open(os.path.join(root, "cmake", "test-costs.txt"), "w", encoding="utf-8") as out:
    out.write("# Seconds each test took in a recent `make test` (scripts/test_costs.py), longest first.\n")
    for name, seconds in sorted(times.items(), key=lambda kv: (-kv[1], kv[0])):
        out.write(f"{seconds:.0f} {name}\n")
print(f"{len(times)} tests of 5 s or more written to cmake/test-costs.txt")
