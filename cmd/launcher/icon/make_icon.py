#!/usr/bin/env python3
"""Draws the launcher's icon: a golf ball on the launcher's blue, at the usual icon sizes.

Usage: make_icon.py [OUTPUT]   (default: tavuro.ico beside this script)

Plain Python, no imaging library: each pixel is sampled 4 x 4 times for smooth edges. Sizes up to
128 are stored as 32-bit bitmaps, 256 as PNG, as Windows expects.
"""
import math
import pathlib
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 256]
SAMPLES = 4

BLUE_TOP = (38, 100, 176)
BLUE_BOTTOM = (23, 69, 122)  # the launcher window's background
BALL_CENTRE = (0.5, 0.45)
BALL_RADIUS = 0.31
LIGHT = (-0.45, -0.55, 0.70)  # from the upper left, towards the viewer
DIMPLE_SPACING = 0.082
DIMPLE_RADIUS = 0.027


def rounded_square(x, y, radius=0.2):
    """Is (x, y) inside the tile (0..1 with rounded corners)?"""
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius and 0 <= x <= 1 and 0 <= y <= 1


def dimple_depth(x, y):
    """How deep a dimple is at the ball point (x, y): 0 outside every dimple."""
    row = round(y / (DIMPLE_SPACING * 0.866))
    best = 1e9
    for r in (row - 1, row, row + 1):
        offset = DIMPLE_SPACING / 2 if r % 2 else 0
        col = round((x - offset) / DIMPLE_SPACING)
        for c in (col - 1, col, col + 1):
            dx = x - (c * DIMPLE_SPACING + offset)
            dy = y - r * DIMPLE_SPACING * 0.866
            best = min(best, dx * dx + dy * dy)
    d = math.sqrt(best) / DIMPLE_RADIUS
    return 0.0 if d >= 1 else 1 - d * d


def sample(x, y, dimples):
    """Colour and alpha (0..1 floats) of one point of the icon."""
    if not rounded_square(x, y):
        return (0.0, 0.0, 0.0, 0.0)
    t = y
    colour = [(a + (b - a) * t) / 255 for a, b in zip(BLUE_TOP, BLUE_BOTTOM)]

    # Soft shadow on the ground below the ball.
    sx = (x - BALL_CENTRE[0]) / (BALL_RADIUS * 0.95)
    sy = (y - (BALL_CENTRE[1] + BALL_RADIUS * 1.05)) / (BALL_RADIUS * 0.22)
    shadow = max(0.0, 1 - (sx * sx + sy * sy)) * 0.45
    colour = [c * (1 - shadow) for c in colour]

    nx = (x - BALL_CENTRE[0]) / BALL_RADIUS
    ny = (y - BALL_CENTRE[1]) / BALL_RADIUS
    rr = nx * nx + ny * ny
    if rr <= 1:
        nz = math.sqrt(1 - rr)
        length = math.sqrt(sum(v * v for v in LIGHT))
        lambert = max(0.0, (nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]) / length)
        shade = 0.55 + 0.45 * lambert
        if dimples:
            # Dimples are flattened towards the rim, as on a sphere seen from the front.
            depth = dimple_depth(nx * BALL_RADIUS, ny * BALL_RADIUS) * nz
            shade *= 1 - 0.22 * depth
        highlight = max(0.0, 1 - ((nx + 0.38) ** 2 + (ny + 0.42) ** 2) / 0.06) * 0.35
        white = min(1.0, shade + highlight)
        colour = [white * 0.98, white * 0.99, white]
    return (colour[0], colour[1], colour[2], 1.0)


def render(size):
    """Rows of (r, g, b, a) bytes, premultiplied by coverage then un-premultiplied."""
    dimples = size >= 32
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    r, g, b, a = sample(x, y, dimples)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
                continue
            row.append(tuple(round(255 * acc[i] / acc[3]) for i in range(3)) + (round(255 * alpha),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib(rows):
    """A 32-bit icon bitmap: header, BGRA rows bottom-up, then the 1-bit AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(v for r, g, b, a in row for v in (b, g, r, a)) for row in reversed(rows))
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent / "tavuro.ico"
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(rows) if size >= 256 else dib(rows)))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        side = size if size < 256 else 0  # 0 means 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    out.write_bytes(directory + body)


if __name__ == "__main__":
    main()
