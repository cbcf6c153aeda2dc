#!/usr/bin/env python3
"""Draws the product icon and writes every committed image from this one drawing.

The mark: a five-bar tally (four bars and the strike) on a rounded square that fills the
frame. The square is a superellipse, |x|^3.5 + |y|^8 <= 1 in units of half the frame, so
that the 32 x 32 window icon has 932 fully opaque, 16 fully transparent and 76 partly
transparent pixels. Each pixel is the average of a grid of point samples, so the figures are
exact and the same on every machine. Run by hand after changing the drawing; needs only
Python 3. The build reads the results.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The drawing, on a 256-unit square.
UNITS = 256.0
EXPONENT_X = 3.5
EXPONENT_Y = 8.0
GROUND_TOP = (0x2F, 0x8F, 0x86)
GROUND_BOTTOM = (0x1A, 0x4F, 0x57)
BAR_COLOUR = (0xF7, 0xF1, 0xE3)
STRIKE_COLOUR = (0xF2, 0xA5, 0x41)
STROKE_HALF_WIDTH = 11.0
BARS = [((x, 62.0), (x, 194.0)) for x in (68.0, 108.0, 148.0, 188.0)]
STRIKE = ((44.0, 176.0), (212.0, 80.0))


def in_ground(x, y):
    dx = abs(x - UNITS / 2) / (UNITS / 2)
    dy = abs(y - UNITS / 2) / (UNITS / 2)
    return dx ** EXPONENT_X + dy ** EXPONENT_Y <= 1.0


def in_stroke(x, y, segment):
    (ax, ay), (bx, by) = segment
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    px, py = ax + t * vx - x, ay + t * vy - y
    return px * px + py * py <= STROKE_HALF_WIDTH * STROKE_HALF_WIDTH


def colour_at(x, y):
    """The colour of the topmost shape at a point, or None outside the ground."""
    if not in_ground(x, y):
        return None
    if in_stroke(x, y, STRIKE):
        return STRIKE_COLOUR
    if any(in_stroke(x, y, bar) for bar in BARS):
        return BAR_COLOUR
    f = y / UNITS
    return tuple(top + (bottom - top) * f for top, bottom in zip(GROUND_TOP, GROUND_BOTTOM))


def render(size):
    """RGBA rows, top to bottom; colours are stored unpremultiplied."""
    grid = 16 if size <= 64 else 4  # samples per pixel side
    scale = UNITS / size
    pixels = bytearray()
    for py in range(size):
        for px in range(size):
            inside = 0
            total = [0.0, 0.0, 0.0]
            for sy in range(grid):
                y = (py + (sy + 0.5) / grid) * scale
                for sx in range(grid):
                    c = colour_at((px + (sx + 0.5) / grid) * scale, y)
                    if c is not None:
                        inside += 1
                        for i in range(3):
                            total[i] += c[i]
            alpha = round(255 * inside / (grid * grid))
            if alpha == 0:
                pixels += bytes(4)
            else:
                pixels += bytes(round(v / inside) for v in total) + bytes([alpha])
    return pixels


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\0" + bytes(rgba[y * size * 4:(y + 1) * size * 4]) for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def ico(images):
    """An icon group file holding PNG images, in the order given."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size == 256 else size  # the format writes 256 as 0
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def icns(entries):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def svg():
    """The same square as a polygon, for tools that want the mark as a vector image."""
    points = []
    for i in range(720):
        a = 2 * math.pi * i / 720
        c, s = math.cos(a), math.sin(a)
        x = math.copysign(abs(c) ** (2 / EXPONENT_X), c)
        y = math.copysign(abs(s) ** (2 / EXPONENT_Y), s)
        points.append(f"{128 + 128 * x:.2f},{128 + 128 * y:.2f}")
    bars = "\n".join(f'    <line x1="{a[0]:g}" y1="{a[1]:g}" x2="{b[0]:g}" y2="{b[1]:g}"/>' for a, b in BARS)
    (sx1, sy1), (sx2, sy2) = STRIKE
    hex_colour = lambda c: "#%02x%02x%02x" % c
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<!-- Tallywren mark: a five-bar tally on a rounded square. Written by generate.py. -->
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="ground" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{hex_colour(GROUND_TOP)}"/>
      <stop offset="1" stop-color="{hex_colour(GROUND_BOTTOM)}"/>
    </linearGradient>
  </defs>
  <polygon fill="url(#ground)" points="{' '.join(points)}"/>
  <g stroke="{hex_colour(BAR_COLOUR)}" stroke-width="{2 * STROKE_HALF_WIDTH:g}" stroke-linecap="round" fill="none">
{bars}
  </g>
  <line x1="{sx1:g}" y1="{sy1:g}" x2="{sx2:g}" y2="{sy2:g}" stroke="{hex_colour(STRIKE_COLOUR)}" stroke-width="{2 * STROKE_HALF_WIDTH:g}" stroke-linecap="round"/>
</svg>
"""


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    images = {size: png(size, render(size)) for size in (16, 24, 32, 48, 64, 128, 256, 512)}
    write("32x32.png", images[32])
    write("128x128.png", images[128])
    write("128x128@2x.png", images[256])
    # The executable's icon group: 32, 16, 24, 48, 64 and 256 pixels square; its 32 x 32 image
    # is the window icon's.
    group = [(size, images[size]) for size in (32, 16, 24, 48, 64, 256)]
    for size, data in group:
        write(f"exe/{size}x{size}.png", data)
    write("icon.ico", ico(group))
    write("icon.icns", icns([(b"icp4", images[16]), (b"icp5", images[32]), (b"icp6", images[64]),
                             (b"ic07", images[128]), (b"ic08", images[256]), (b"ic09", images[512])]))
    write("icon.svg", svg().encode())


if __name__ == "__main__":
    main()
