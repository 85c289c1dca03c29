#!/usr/bin/env python3
"""Draws the package pictures of our own: the guide pages guide0.jpg to guide3.jpg and the secure
keyboard's background tile kb_bg.png. Plain Python; the JPEG step uses cjpeg
(libjpeg-turbo-progs), needed only while drawing.

    scripts/draw-pictures.py
"""
import struct
import subprocess
import zlib
from pathlib import Path

RES = Path(__file__).resolve().parent.parent / "resources"
BRAND = (0, 147, 255)
WHITE = (255, 255, 255)


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [list(colour) * w for _ in range(h)]

    def put(self, x, y, c, alpha=1.0):
        if 0 <= x < self.w and 0 <= y < self.h:
            row = self.px[y]
            for k in range(3):
                row[3 * x + k] = int(row[3 * x + k] * (1 - alpha) + c[k] * alpha)

    def fill(self, inside, box, c, alpha=1.0):
        x0, y0, x1, y1 = (max(0, int(v)) for v in box)
        for y in range(y0, min(self.h, int(y1) + 1)):
            for x in range(x0, min(self.w, int(x1) + 1)):
                if inside(x + 0.5, y + 0.5):
                    self.put(x, y, c, alpha)

    def rect(self, x, y, w, h, c, r=0, alpha=1.0):
        def inside(px, py):
            cx = min(max(px, x + r), x + w - r)
            cy = min(max(py, y + r), y + h - r)
            return (px - cx) ** 2 + (py - cy) ** 2 <= r * r if r else (x <= px <= x + w and y <= py <= y + h)
        self.fill(inside, (x, y, x + w, y + h), c, alpha)

    def circle(self, cx, cy, r, c, alpha=1.0):
        self.fill(lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r, (cx - r, cy - r, cx + r, cy + r), c, alpha)

    def ring(self, cx, cy, r, width, c):
        self.fill(lambda px, py: (r - width) ** 2 <= (px - cx) ** 2 + (py - cy) ** 2 <= r * r,
                  (cx - r, cy - r, cx + r, cy + r), c)

    def vgradient(self, top, bottom):
        for y in range(self.h):
            t = y / (self.h - 1)
            c = [int(top[k] + (bottom[k] - top[k]) * t) for k in range(3)]
            self.px[y] = c * self.w

    def ppm(self):
        return b"P6 %d %d 255\n" % (self.w, self.h) + b"".join(bytes(r) for r in self.px)

    def png(self):
        raw = b"".join(b"\0" + bytes(r) for r in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        head = struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def near(px, py, a, b, width):
    (ax, ay), (bx, by) = a, b
    t = max(0.0, min(1.0, ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)))
    return (px - ax - t * (bx - ax)) ** 2 + (py - ay - t * (by - ay)) ** 2 <= width * width


def dots(cv, page, count=4):
    for i in range(count):
        cx = cv.w / 2 + (i - (count - 1) / 2) * 36
        cv.circle(cx, cv.h - 90, 9, WHITE, 1.0 if i == page else 0.4)


def phone(cv, x, y, w, h):
    cv.rect(x, y, w, h, (40, 44, 52), r=36)
    cv.rect(x + 16, y + 70, w - 32, h - 160, (235, 244, 255), r=6)
    cv.circle(x + w / 2, y + h - 45, 22, (90, 96, 106))


def guide(page):
    cv = Canvas(640, 1136, BRAND)
    cv.vgradient((0, 147, 255), (0, 88, 180))
    if page == 0:  # the phone with a reader in its headset jack
        phone(cv, 190, 230, 260, 500)
        cv.rect(300, 170, 40, 64, (230, 230, 230), r=8)
        cv.rect(270, 90, 100, 84, (250, 250, 250), r=14)
    elif page == 1:  # a bank card passing through the reader
        cv.rect(120, 330, 400, 250, (255, 196, 0), r=22)
        cv.rect(120, 380, 400, 44, (60, 60, 60))
        cv.rect(160, 470, 70, 54, (214, 160, 40), r=8)
        cv.rect(250, 600, 140, 110, (250, 250, 250), r=18)
    elif page == 2:  # a receipt with a tick
        cv.rect(170, 220, 300, 480, WHITE, r=10)
        for i in range(5):
            cv.rect(210, 290 + i * 50, 220 - (i % 2) * 70, 16, (200, 210, 224), r=8)
        cv.circle(320, 600, 62, (0, 201, 87))
        tick = [((288, 600), (314, 626)), ((314, 626), (356, 576))]
        cv.fill(lambda px, py: any(near(px, py, a, b, 11) for a, b in tick), (270, 550, 380, 650), WHITE)
    else:  # the start button of the last page
        cv.circle(320, 500, 150, WHITE, 0.25)
        cv.circle(320, 500, 110, WHITE)
        cv.fill(lambda px, py: px >= 290 and abs(py - 500) <= (350 - px) * 0.75, (290, 450, 352, 550), BRAND)
    dots(cv, page)
    return cv


def main():
    for page in range(4):
        jpg = subprocess.run(["cjpeg", "-quality", "85", "-optimize"], input=guide(page).ppm(),
                             capture_output=True, check=True).stdout
        (RES / f"guide{page}.jpg").write_bytes(jpg)
    tile = Canvas(8, 8, (210, 213, 219))
    for x in range(8):
        tile.put(x, 0, (222, 224, 229))
    (RES / "kb_bg.png").write_bytes(tile.png())


if __name__ == "__main__":
    main()
