#!/usr/bin/env python3
"""Adds the two symbols the launcher's texts use and Nunito lacks to the embedded fonts.

The Android options panel marks the active profile with "✓" (U+2713) and ends each setting's value
with "▸" (U+25B8). A font registered privately gets no fallback from Windows, so without these
glyphs both show as empty boxes. They are drawn here as plain outlines in each weight's stroke.

Usage: add_symbols.py  (after rename_fonts.py; edits Nunito-Regular.ttf and Nunito-Bold.ttf beside
this script, and does nothing to a font that already has both)
"""
import math
import pathlib

from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

CHECK = 0x2713
TRIANGLE = 0x25B8
# (file, check mark stroke width in font units)
FONTS = [("Nunito-Regular.ttf", 92), ("Nunito-Bold.ttf", 132)]


def stroke_outline(points, width):
    """The outline of a polyline drawn with a pen of this width: square ends, mitred joints."""
    half = width / 2

    def normal(a, b):
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy)
        return -dy / length * half, dx / length * half

    def side(sign):
        out = []
        for i, p in enumerate(points):
            if i == 0:
                n = normal(p, points[1])
                out.append((p[0] + sign * n[0], p[1] + sign * n[1]))
            elif i == len(points) - 1:
                n = normal(points[i - 1], p)
                out.append((p[0] + sign * n[0], p[1] + sign * n[1]))
            else:
                n1, n2 = normal(points[i - 1], p), normal(p, points[i + 1])
                mx, my = n1[0] + n2[0], n1[1] + n2[1]
                scale = half * half / (mx * n1[0] + my * n1[1])  # the mitre's length
                out.append((p[0] + sign * mx * scale, p[1] + sign * my * scale))
        return out

    left, right = side(1), side(-1)
    return left + right[::-1]


def clockwise(contour):
    """TrueType fills clockwise contours."""
    area = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(contour, contour[1:] + contour[:1]))
    return contour[::-1] if area > 0 else contour


def glyph_of(contour, font):
    pen = TTGlyphPen(font.getGlyphSet())
    contour = clockwise([(round(x), round(y)) for x, y in contour])
    pen.moveTo(contour[0])
    for point in contour[1:]:
        pen.lineTo(point)
    pen.closePath()
    return pen.glyph()


def add(font, codepoint, name, contour, advance):
    glyph = glyph_of(contour, font)
    glyph.recalcBounds(font["glyf"])
    font["glyf"][name] = glyph  # also appends it to the glyph order
    font["hmtx"][name] = (advance, glyph.xMin)
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap[codepoint] = name


def add_symbols(path, width):
    font = TTFont(path)
    if CHECK in font.getBestCmap() and TRIANGLE in font.getBestCmap():
        return
    cap = font["OS/2"].sCapHeight
    x_height = font["OS/2"].sxHeight
    half = width / 2
    # The check mark sits on the baseline and reaches the capitals' height.
    check = stroke_outline([(70 + half, 0.45 * cap), (250, half), (660 - half, cap - half)], width)
    add(font, CHECK, "uni2713", check, 730)
    # A small triangle centred on the lower-case letters.
    middle = x_height / 2
    size = 0.9 * x_height
    triangle = [(80, middle - size / 2), (80, middle + size / 2), (80 + 0.87 * size, middle)]
    add(font, TRIANGLE, "uni25B8", triangle, round(160 + 0.87 * size))
    font["maxp"].numGlyphs = len(font.getGlyphOrder())
    font.save(path)


def main():
    here = pathlib.Path(__file__).resolve().parent
    for name, width in FONTS:
        add_symbols(here / name, width)


if __name__ == "__main__":
    main()
