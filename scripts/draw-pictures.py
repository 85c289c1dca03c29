#!/usr/bin/env python3
"""Draws the package pictures of our own: the guide pages guide0.jpg to guide3.jpg, the secure
keyboard's background tile kb_bg.png, the personal centre's logout area tile logOut.png, the train order rows' state backgrounds
train_order_notyet.png, train_order_cancel.png and train_order_already.png, the results list's
train row list_cell_bg.png with its seat-class circles circle_purple.png and circle_grey.png, end marks
train_out.png and train_arrive.png and sold-out stamp train_sold_out.png, the list's background train_bg.png
and its day buttons prev.png, next.png (pressed: _a, at the end of the days on sale: _ina), the navigation
bar's edit button edit.png with its pressed edit_a.png, the card helper's notice box yk_declare_bg.png, the station picker's backgrounds
iphone5_bj@2x.png (640 x 1136 screens) and iphone4_bj@2x.png (smaller ones), and the card waiting screen's animated pictures
cardSwipe@2x.gif (a card swiped through the jack reader), cardIc.gif (a chip card going into a reader) and
cardM360.gif (a chip card going into the PIN pad). Plain Python; the JPEG step uses cjpeg
(libjpeg-turbo-progs), needed only while drawing.

    scripts/draw-pictures.py [NAME...]    (default: every picture)
"""
import sys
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


# A train order row's background (320 x 50): a light card with a band of the state's colour at
# its left edge.
def order_row(colour):
    cv = Canvas(320, 50, (240, 240, 240))
    tint = [int(255 - (255 - c) * 0.08) for c in colour]
    cv.rect(6, 1, 308, 48, tint, r=4)
    cv.rect(6, 1, 6, 48, colour, r=3)
    cv.rect(9, 1, 3, 48, colour)
    return cv


# A train of the results list (304 x 70): a light card with a thin border.
def train_row():
    cv = Canvas(304, 70, (239, 239, 244))
    cv.rect(0, 0, 303, 69, (214, 220, 230), r=5)
    cv.rect(1, 1, 301, 67, (252, 252, 253), r=4)
    return cv


# A seat-class circle of the results list (18 x 18) on the row's card: purple while the class is
# on sale, grey when it is not.
def seat_circle(colour):
    cv = Canvas(18, 18, (252, 252, 253))
    cv.circle(9, 9, 8.5, colour)
    return cv


# A day button of the results list (80 x 40), prev or next: a chevron beside a rounded edge on
# the date bar; darker while pressed, grey at the end of the days on sale.
def day_button(forward, state):
    ink = {"normal": BRAND, "pressed": (0, 100, 190), "inactive": (190, 190, 196)}[state]
    cv = Canvas(80, 40, (239, 239, 244))
    cv.rect(2, 4, 76, 32, WHITE, r=6)
    tip, back = (62, 52) if forward else (18, 28)
    cv.fill(lambda px, py: near(px, py, (back, 12), (tip, 20), 2.2) or near(px, py, (tip, 20), (back, 28), 2.2),
            (0, 0, 80, 40), ink)
    return cv


# The results list's background (320 x 480): the form's grey with a faint line every 70 points,
# where the rows lie.
def list_background():
    cv = Canvas(320, 480, (239, 239, 244))
    for y in range(8, 480, 77):
        cv.rect(0, y, 320, 0.5, (232, 232, 238))
    return cv


# The end marks of a train row (12 x 12): an orange ring where it leaves, a green dot where it
# arrives.
def station_mark(arrive):
    cv = Canvas(12, 12, (252, 252, 253))
    if arrive:
        cv.circle(6, 6, 5, (0, 170, 90))
    else:
        cv.ring(6, 6, 5.5, 2, (242, 128, 35))
    return cv


# The sold-out stamp of a train row (60 x 36): a red rounded frame crossed by a red bar.
def sold_out_stamp():
    cv = Canvas(60, 36, (252, 252, 253))
    cv.rect(1, 1, 58, 34, (214, 48, 49), r=5)
    cv.rect(3, 3, 54, 30, (252, 252, 253), r=4)
    cv.rect(8, 16, 44, 4, (214, 48, 49))
    return cv


# The edit button (20 x 20) on the navigation bar's blue: a white pencil, grey when pressed.
def edit(pressed):
    cv = Canvas(20, 20, BRAND)
    ink = (200, 215, 235) if pressed else WHITE
    cv.fill(lambda px, py: near(px, py, (4.5, 15.5), (14.5, 5.5), 2.2), (0, 0, 20, 20), ink)
    cv.fill(lambda px, py: near(px, py, (15.5, 4.5), (16.5, 3.5), 2.2), (0, 0, 20, 20), ink)
    cv.rect(2, 17, 4, 1.5, ink)
    return cv


# The card helper's notice box (302 x 32, stretched around its middle): a pale amber card with a
# thin border and a darker stripe down its left edge.
def declare_box():
    cv = Canvas(302, 32, WHITE)
    cv.rect(0, 0, 301, 31, (236, 206, 146), r=5)
    cv.rect(1, 1, 299, 29, (255, 248, 228), r=4)
    cv.rect(1, 1, 4, 29, (242, 170, 60), r=2)
    return cv


# The station picker's background (a full screen at 2x): a pale sky over a railway track that
# runs into the distance at the bottom, quiet enough for the list drawn over it.
def station_background(h):
    cv = Canvas(640, h, WHITE)
    cv.vgradient((240, 245, 250), (222, 232, 244))
    ground = h - 150
    cv.rect(0, ground, 640, 150, (214, 224, 236))
    def rail(y):  # the rails' distance from the middle, 40 at the horizon, 260 at the bottom
        return 40 + (y - ground) * 220 / 150
    for i in range(7):  # sleepers, nearer ones wider and further apart, a little past the rails
        y = ground + 8 + i * (6 + 3 * i)
        half = rail(y) + 24
        cv.rect(320 - half, y, 2 * half, 4 + i, (196, 206, 220))
    for side in (-1, 1):
        cv.fill(lambda px, py, side=side: near(px, py, (320 + side * rail(ground), ground),
                                               (320 + side * rail(h), h), 4),
                (0, ground, 640, h), (170, 182, 200))
    return cv

def gif(frames, delay_cs):
    """An endlessly looping GIF of same-sized canvases drawn with few solid colours (no blending)."""
    w, h = frames[0].w, frames[0].h
    colours = sorted({tuple(row[i:i + 3]) for cv in frames for row in cv.px for i in range(0, 3 * w, 3)})
    if len(colours) > 256:
        sys.exit("an animated picture may have at most 256 colours")
    bits = max(2, (len(colours) - 1).bit_length())
    index = {c: i for i, c in enumerate(colours)}
    table = b"".join(bytes(c) for c in colours) + b"\0" * (3 * ((1 << bits) - len(colours)))
    out = b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80 | 0x70 | (bits - 1), 0, 0) + table
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for cv in frames:
        pixels = [index[tuple(row[i:i + 3])] for row in cv.px for i in range(0, 3 * w, 3)]
        data = lzw(pixels, bits)
        blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
        out += b"\x21\xf9\x04\x04" + struct.pack("<H", delay_cs) + b"\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0) + bytes([bits]) + blocks + b"\x00"
    return out + b"\x3b"


def lzw(pixels, bits):
    clear, end = 1 << bits, (1 << bits) + 1
    codes, acc, n = [], 0, 0
    out = bytearray()

    def emit(code, width):
        nonlocal acc, n
        acc |= code << n
        n += width
        while n >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            n -= 8

    width = bits + 1
    table = {(i,): i for i in range(clear)}
    emit(clear, width)
    run = (pixels[0],)
    for p in pixels[1:]:
        if run + (p,) in table:
            run += (p,)
            continue
        emit(table[run], width)
        if len(table) + 2 < 4096:
            table[run + (p,)] = len(table) + 2
            if len(table) + 2 > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table = {(i,): i for i in range(clear)}
            width = bits + 1
        run = (p,)
    emit(table[run], width)
    emit(end, width)
    if n:
        out.append(acc & 0xFF)
    return bytes(out)


CARD = (255, 196, 0)
CHIP = (214, 160, 40)
STRIPE = (60, 60, 60)
READER = (250, 250, 250)
SHADE = (200, 208, 220)


# The waiting screen's pictures (300 x 200 pixels, shown at 0.6 of that): four steps of a card
# going through or into its reader, on white.
def swipe_frames():
    frames = []
    for step in range(4):
        cv = Canvas(300, 200, WHITE)
        cv.rect(20, 20, 90, 170, (40, 44, 52), r=14)
        cv.rect(28, 42, 74, 118, (235, 244, 255), r=3)
        cv.rect(110, 36, 26, 10, SHADE)
        cv.rect(136, 24, 56, 36, READER, r=6)
        cv.rect(136, 24, 56, 36, SHADE, r=6)
        cv.rect(139, 27, 50, 30, READER, r=5)
        top = 8 + step * 40
        cv.rect(150, top, 130, 80, CARD, r=8)
        cv.rect(160, top, 16, 80, STRIPE)
        cv.rect(136, 40, 56, 4, STRIPE)
        frames.append(cv)
    return frames


def insert_frames(pin_pad):
    frames = []
    for step in range(4):
        cv = Canvas(300, 200, WHITE)
        bottom = 40 + step * 22  # the card's chip end goes down into the reader's slot
        cv.rect(100, bottom - 80, 100, 80, CARD, r=8)
        cv.rect(112, bottom - 30, 24, 18, CHIP, r=3)
        if pin_pad:
            cv.rect(90, 90, 120, 105, (40, 44, 52), r=12)
            cv.rect(102, 104, 96, 22, (235, 244, 255), r=3)
            for row in range(3):
                for col in range(3):
                    cv.rect(106 + col * 30, 132 + row * 20, 24, 14, SHADE, r=3)
        else:
            cv.rect(80, 90, 140, 100, SHADE, r=12)
            cv.rect(83, 93, 134, 94, READER, r=10)
            cv.circle(150, 150, 12, (0, 147, 255))
        cv.rect(96, 88, 108, 6, STRIPE, r=2)
        frames.append(cv)
    return frames


def pictures():
    for page in range(4):
        yield f"guide{page}.jpg", lambda page=page: subprocess.run(
            ["cjpeg", "-quality", "85", "-optimize"], input=guide(page).ppm(), capture_output=True,
            check=True).stdout

    def tile():
        cv = Canvas(8, 8, (210, 213, 219))
        for x in range(8):
            cv.put(x, 0, (222, 224, 229))
        return cv.png()
    yield "kb_bg.png", tile

    def logout_tile():
        cv = Canvas(8, 8, (239, 239, 244))
        for x in range(8):
            cv.put(x, 7, (228, 228, 233))
        return cv.png()
    yield "logOut.png", logout_tile
    for name, colour in (("notyet", (242, 128, 35)), ("cancel", (180, 180, 180)), ("already", (116, 90, 158))):
        yield f"train_order_{name}.png", lambda colour=colour: order_row(colour).png()
    yield "list_cell_bg.png", lambda: train_row().png()
    yield "circle_purple.png", lambda: seat_circle((116, 90, 158)).png()
    yield "circle_grey.png", lambda: seat_circle((200, 200, 200)).png()
    for name, forward in (("prev", False), ("next", True)):
        yield f"{name}.png", lambda forward=forward: day_button(forward, "normal").png()
        yield f"{name}_a.png", lambda forward=forward: day_button(forward, "pressed").png()
        yield f"{name}_ina.png", lambda forward=forward: day_button(forward, "inactive").png()
    yield "train_bg.png", lambda: list_background().png()
    yield "train_out.png", lambda: station_mark(False).png()
    yield "train_arrive.png", lambda: station_mark(True).png()
    yield "train_sold_out.png", lambda: sold_out_stamp().png()
    yield "edit.png", lambda: edit(False).png()
    yield "edit_a.png", lambda: edit(True).png()
    yield "yk_declare_bg.png", lambda: declare_box().png()
    yield "iphone5_bj@2x.png", lambda: station_background(1136).png()
    yield "iphone4_bj@2x.png", lambda: station_background(960).png()
    yield "cardSwipe@2x.gif", lambda: gif(swipe_frames(), 40)
    yield "cardIc.gif", lambda: gif(insert_frames(False), 40)
    yield "cardM360.gif", lambda: gif(insert_frames(True), 40)


def main(names):
    known = dict(pictures())
    for name in names or known:
        if name not in known:
            sys.exit(f"no picture called {name}")
        (RES / name).write_bytes(known[name]())


if __name__ == "__main__":
    main(sys.argv[1:])
