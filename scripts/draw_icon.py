#!/usr/bin/env python3
"""Draws the Parlova application icon.

The picture is a blue microphone outline crossed by a sound wave, on a dark grey disc. Every
shape is described by its signed distance in a 512-unit square, so the same description renders
sharp and anti-aliased at any pixel size: a pixel's coverage is how far its centre lies inside
the shape's edge, measured in pixels.

    scripts/draw_icon.py                    # assets/icon.png: 512 x 512, RGB, white corners
    scripts/draw_icon.py --hicolor DIR      # DIR/<N>x<N>/apps/org.parlova.app.png, RGBA
    scripts/draw_icon.py --size 48 out.png  # one RGB picture at another size, for a look

Only the standard library is used, so the icon can be redrawn on any machine with Python 3.
The PNG files hold only the IHDR, IDAT and IEND chunks, and the output is byte-for-byte the same
on every run.
"""

import argparse
import math
import os
import struct
import sys
import zlib

UNITS = 512.0

# Colours in sRGB.
WHITE = (255, 255, 255)
DISC_TOP = (62, 66, 74)
DISC_BOTTOM = (36, 38, 44)
MIC_BLUE = (58, 140, 255)
WAVE_BLUE = (132, 204, 255)

# Geometry, in units of the 512 square.
CENTRE = 256.0
DISC_RADIUS = 244.0

STROKE = 32.0  # the microphone's lines: one pixel wide even at 16 x 16
CAPSULE_X = 256.0
CAPSULE_TOP, CAPSULE_BOTTOM = 84.0, 300.0
CAPSULE_RADIUS = 66.0  # half the head's width, measured to the middle of the line
CRADLE_Y, CRADLE_RADIUS = 234.0, 120.0
STEM_TOP, STEM_BOTTOM = CRADLE_Y + CRADLE_RADIUS, 414.0
BASE_HALF = 64.0

WAVE_Y = 204.0
WAVE_LEFT, WAVE_RIGHT = 64.0, 448.0
WAVE_AMPLITUDE = 48.0
WAVE_PERIOD = 132.0
WAVE_STROKE = 24.0
# The wave is cut out of the microphone with a margin, so that it reads as passing in front of
# it instead of merging with its lines.
WAVE_GAP = 14.0
WAVE_STEP = 2.0  # spacing of the points that approximate the curve

HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def to_linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def to_srgb(v):
    v = clamp01(v)
    c = v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    return int(round(c * 255.0))


def linear(rgb):
    return tuple(to_linear(float(c)) for c in rgb)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = clamp01(t)
    ex, ey = px - (ax + t * dx), py - (ay + t * dy)
    return math.sqrt(ex * ex + ey * ey)


def lower_arc_distance(px, py, cx, cy, r):
    """Distance to the lower half of a circle (the cradle that holds the microphone's head)."""
    if py >= cy:
        return abs(math.hypot(px - cx, py - cy) - r)
    return min(math.hypot(px - (cx - r), py - cy), math.hypot(px - (cx + r), py - cy))


def wave_y(x):
    # A sine under a smooth bell, so the line starts and ends flat at the disc and swings widest
    # across the microphone, like a burst of speech.
    u = (x - WAVE_LEFT) / (WAVE_RIGHT - WAVE_LEFT)
    envelope = math.sin(math.pi * u) ** 2
    return WAVE_Y - WAVE_AMPLITUDE * envelope * math.sin(2 * math.pi * (x - CENTRE) / WAVE_PERIOD)


WAVE_POINTS = [
    (x, wave_y(x))
    for x in (
        WAVE_LEFT + i * WAVE_STEP for i in range(int((WAVE_RIGHT - WAVE_LEFT) / WAVE_STEP) + 1)
    )
]


def wave_distance(px, py, reach):
    """Distance to the wave, exact up to `reach`; beyond that it only promises more than reach."""
    first = max(0, int((px - reach - WAVE_LEFT) / WAVE_STEP) - 1)
    last = min(len(WAVE_POINTS) - 1, int((px + reach - WAVE_LEFT) / WAVE_STEP) + 2)
    best = reach + 1.0
    for i in range(first, last):
        ax, ay = WAVE_POINTS[i]
        bx, by = WAVE_POINTS[i + 1]
        if abs(py - ay) > best + WAVE_STEP * 2 and abs(py - by) > best + WAVE_STEP * 2:
            continue
        best = min(best, segment_distance(px, py, ax, ay, bx, by))
    return best


def microphone_distance(px, py):
    """Distance to the middle of the microphone's lines: head, cradle, stem and base."""
    head = abs(
        segment_distance(
            px,
            py,
            CAPSULE_X,
            CAPSULE_TOP + CAPSULE_RADIUS,
            CAPSULE_X,
            CAPSULE_BOTTOM - CAPSULE_RADIUS,
        )
        - CAPSULE_RADIUS
    )
    cradle = lower_arc_distance(px, py, CAPSULE_X, CRADLE_Y, CRADLE_RADIUS)
    stem = segment_distance(px, py, CAPSULE_X, STEM_TOP, CAPSULE_X, STEM_BOTTOM)
    base = segment_distance(
        px, py, CAPSULE_X - BASE_HALF, STEM_BOTTOM, CAPSULE_X + BASE_HALF, STEM_BOTTOM
    )
    return min(head, cradle, stem, base)


def coverage(distance_units, scale):
    """Share of a pixel covered by a shape whose edge is `distance_units` away (negative inside)."""
    return clamp01(0.5 - distance_units * scale)


def render(size, transparent_corners):
    """Returns rows of RGB or RGBA bytes for a size x size picture."""
    scale = size / UNITS
    white = linear(WHITE)
    top, bottom = linear(DISC_TOP), linear(DISC_BOTTOM)
    mic, wave = linear(MIC_BLUE), linear(WAVE_BLUE)
    # Lines never get thinner than about one pixel, so small renderings stay legible.
    min_half = 0.55 / scale
    mic_half = max(STROKE / 2, min_half)
    wave_half = max(WAVE_STROKE / 2, min_half)
    gap_half = wave_half + max(WAVE_GAP, 0.6 / scale)
    reach = gap_half + 2.0 / scale

    rows = []
    for j in range(size):
        py = (j + 0.5) / scale
        t = clamp01((py - (CENTRE - DISC_RADIUS)) / (2 * DISC_RADIUS))
        disc_colour = tuple(a + (b - a) * t for a, b in zip(top, bottom))
        row = bytearray()
        for i in range(size):
            px = (i + 0.5) / scale
            disc = coverage(math.hypot(px - CENTRE, py - CENTRE) - DISC_RADIUS, scale)
            colour = disc_colour
            if disc > 0.0:
                m = coverage(microphone_distance(px, py) - mic_half, scale)
                w = g = 0.0
                if WAVE_LEFT - reach <= px <= WAVE_RIGHT + reach:
                    d = wave_distance(px, py, reach)
                    w = coverage(d - wave_half, scale)
                    g = coverage(d - gap_half, scale)
                m *= 1.0 - g
                colour = tuple(c + (b - c) * m for c, b in zip(colour, mic))
                colour = tuple(c + (b - c) * w for c, b in zip(colour, wave))
            if transparent_corners:
                row += bytes(to_srgb(c) for c in colour) + bytes((int(round(disc * 255)),))
            else:
                colour = tuple(wc + (c - wc) * disc for wc, c in zip(white, colour))
                row += bytes(to_srgb(c) for c in colour)
        rows.append(bytes(row))
    return rows


def filtered(rows, bpp):
    """Applies the PNG 'sub' or 'up' filter per row, whichever gives smaller sums."""
    out = bytearray()
    prev = bytes(len(rows[0]))
    for row in rows:
        sub = bytes((row[k] - (row[k - bpp] if k >= bpp else 0)) & 0xFF for k in range(len(row)))
        up = bytes((row[k] - prev[k]) & 0xFF for k in range(len(row)))

        def cost(data):
            return sum(b if b < 128 else 256 - b for b in data)

        if cost(up) < cost(sub):
            out += b"\x02" + up
        else:
            out += b"\x01" + sub
        prev = row
    return bytes(out)


def png_bytes(rows, size, alpha):
    def chunk(kind, data):
        body = kind + data
        crc = zlib.crc32(body) & 0xFFFFFFFF
        return struct.pack(">I", len(data)) + body + struct.pack(">I", crc)

    colour_type, bpp = (6, 4) if alpha else (2, 3)
    header = struct.pack(">IIBBBBB", size, size, 8, colour_type, 0, 0, 0)
    data = zlib.compress(filtered(rows, bpp), 9)
    signature = b"\x89PNG\r\n\x1a\n"
    return signature + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def write(path, data):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Draws the Parlova icon.")
    parser.add_argument("output", nargs="?", default=os.path.join(root, "assets", "icon.png"))
    parser.add_argument("--size", type=int, default=512, help="pixel size of the RGB picture")
    parser.add_argument(
        "--hicolor", metavar="DIR", help="write the theme icons with transparent corners into DIR"
    )
    args = parser.parse_args()

    if args.hicolor:
        for size in HICOLOR_SIZES:
            path = os.path.join(args.hicolor, f"{size}x{size}", "apps", "org.parlova.app.png")
            write(path, png_bytes(render(size, True), size, True))
            print(path)
        return 0
    if args.size < 1:
        parser.error("the size must be positive")
    write(args.output, png_bytes(render(args.size, False), args.size, False))
    print(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
