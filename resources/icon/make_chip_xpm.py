#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the window icon, a chip seen from above at a slant, as a 32 x 32 XPM.

The XPM is the source the builds use; run this only to redraw it:
    python3 resources/icon/make_chip_xpm.py > resources/icon/chip.xpm
Colours come from the 16-colour VGA palette so the picture converts to a
4-bit icon without loss.
"""
import math

SIZE = 32
# key: (XPM key, colour)
PALETTE = {
    "none": (" ", "None"),
    "black": (".", "#000000"),
    "gray": ("+", "#808080"),
    "silver": ("@", "#C0C0C0"),
    "white": ("#", "#FFFFFF"),
    "yellow": ("$", "#FFFF00"),
    "olive": ("%", "#808000"),
}

# The top face is a rhombus; the two front side faces hang below it.
TOP = (16.0, 5.0)
RIGHT = (30.0, 12.0)
FRONT = (16.0, 19.0)
LEFT = (2.0, 12.0)
DEPTH = 4.0
PIN_LENGTH = 4
LEFT_PINS = (4, 7, 10, 13)
RIGHT_PINS = tuple(SIZE - 2 - x for x in LEFT_PINS)


def inside(poly, x, y):
    """Even-odd rule at one point."""
    hit = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            cx = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            if x < cx:
                hit = not hit
    return hit


def down(p, d):
    return (p[0], p[1] + d)


def lerp(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)


def on_top(u, v):
    """A point of the top face: u runs from TOP to RIGHT, v from TOP to LEFT."""
    return (TOP[0] + (RIGHT[0] - TOP[0]) * u + (LEFT[0] - TOP[0]) * v,
            TOP[1] + (RIGHT[1] - TOP[1]) * u + (LEFT[1] - TOP[1]) * v)


def edge_bottom(a, b, x):
    """The y of the pixel row just below edge a-b at column x."""
    t = (x + 0.5 - a[0]) / (b[0] - a[0])
    return math.floor(a[1] + (b[1] - a[1]) * t)


def pin_pixels(a, b, columns):
    """Pins two pixels wide hanging from the bottom edge a-b of a side face."""
    out = {}
    for first in columns:
        for x in (first, first + 1):
            y0 = edge_bottom(a, b, x)
            for k in range(PIN_LENGTH):
                out[(x, y0 + k)] = "yellow" if k < PIN_LENGTH - 1 else "olive"
    return out


def stroke_points():
    """A white arc across the top face, the maker's swoosh."""
    pts = []
    for k in range(200):
        s = k / 199.0
        angle = math.radians(150 + 200 * s)
        u = 0.50 + 0.27 * math.cos(angle)
        v = 0.50 + 0.27 * math.sin(angle)
        pts.append(on_top(u, v))
    return pts


def main():
    pixels = [["none"] * SIZE for _ in range(SIZE)]
    top_face = [TOP, RIGHT, FRONT, LEFT]
    left_face = [LEFT, FRONT, down(FRONT, DEPTH), down(LEFT, DEPTH)]
    right_face = [FRONT, RIGHT, down(RIGHT, DEPTH), down(FRONT, DEPTH)]
    pin_map = pin_pixels(down(LEFT, DEPTH), down(FRONT, DEPTH), LEFT_PINS)
    pin_map.update(pin_pixels(down(FRONT, DEPTH), down(RIGHT, DEPTH), RIGHT_PINS))
    arc = stroke_points()

    for y in range(SIZE):
        for x in range(SIZE):
            cx, cy = x + 0.5, y + 0.5
            colour = pin_map.get((x, y), "none")
            if inside(left_face, cx, cy):
                colour = "gray"
            if inside(right_face, cx, cy):
                colour = "silver"
            if inside(top_face, cx, cy):
                colour = "black"
                if min(math.hypot(cx - px, cy - py) for px, py in arc) < 0.8:
                    colour = "white"
            pixels[y][x] = colour

    used = [name for name in PALETTE if any(name in row for row in pixels)]
    print("/* XPM */")
    print("static char *chip_xpm[] = {")
    print('"%d %d %d 1",' % (SIZE, SIZE, len(used)))
    for name in used:
        key, value = PALETTE[name]
        print('"%s c %s",' % (key, value))
    for y in range(SIZE):
        row = "".join(PALETTE[c][0] for c in pixels[y])
        print('"%s"%s' % (row, "," if y < SIZE - 1 else ""))
    print("};")


if __name__ == "__main__":
    main()
