#!/usr/bin/env python3
"""Writes resources/dict.txt, the pronunciation table that HTTPParams::pinyin_yuanyin reads.

Source: the character table of Debian's golang-github-mozillazg-go-pinyin-dev (MIT licence),
needed only while generating:
    apt-get download golang-github-mozillazg-go-pinyin-dev && dpkg -x golang-*.deb pkg
    scripts/gen-pinyin-dict.py pkg/usr/share/gocode/src/github.com/mozillazg/go-pinyin/pinyin_dict.go

Each character of the basic CJK block is followed by its first reading in square brackets,
written without tone marks (ü as v): 中[zhong]国[guo]...
"""
import re
import sys
import unicodedata
from pathlib import Path


def plain(reading: str) -> str:
    out = []
    for ch in reading:
        if ch in "üǖǘǚǜ":
            out.append("v")
            continue
        base = unicodedata.normalize("NFD", ch)[0]
        out.append(base)
    return "".join(out).lower()


def main() -> None:
    source = Path(sys.argv[1]).read_text(encoding="utf-8")
    table = {}
    for code, readings in re.findall(r"0x([0-9A-F]+):\s*\"([^\"]*)\"", source):
        cp = int(code, 16)
        if 0x4E00 <= cp <= 0x9FFF and readings:
            table[cp] = plain(readings.split(",")[0])
    text = "".join(f"{chr(cp)}[{table[cp]}]" for cp in sorted(table))
    target = Path(__file__).resolve().parent.parent / "resources" / "dict.txt"
    target.write_text(text + "\n", encoding="utf-8")
    print(f"{len(table)} characters written to {target}")


if __name__ == "__main__":
    main()
