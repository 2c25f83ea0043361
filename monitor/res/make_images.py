#!/usr/bin/env python3
"""Draws the monitor's images: the four status discs and the application icon.

usage: make_images.py OUTPUT_DIR

Status images: 419 x 419 RGB, a filled disc 302 pixels across in the status colour, centred
on the colour of the page's content area (#EFF8FF); the page shows them at 20 x 20.
Icon: an eye in the page's blue, at 16, 32 and 48 pixels (32-bit bitmaps with their masks).

The output depends only on this script, so every build makes the same bytes.
"""

import math
import struct
import sys
import zlib
from pathlib import Path

STATUS_SIZE = 419
STATUS_DISC_DIAMETER = 302
CONTENT_BACKGROUND = (0xEF, 0xF8, 0xFF)

# file name, disc colour
STATUS_IMAGES = [
    ("status_good.png", (0x0E, 0xD1, 0x45)),     # PNG 153, status "1"
    ("status_bad.png", (0xEC, 0x1C, 0x24)),      # PNG 154, status "3"
    ("status_caution.png", (0xFF, 0xF2, 0x00)),  # PNG 155, status "2"
    ("status_unknown.png", (0xC3, 0xC3, 0xC3)),  # PNG 156, status "0"
]

SUPERSAMPLES = 4  # per axis, for the anti-aliased edges


def png_bytes(width, height, rows):
    """A PNG of 8-bit RGB rows (each a bytes object without the filter byte)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def disc_coverage(px, py, cx, cy, radius):
    """The share of pixel (px, py) that lies inside the circle."""
    corners = [math.hypot(px + dx - cx, py + dy - cy) for dx in (0, 1) for dy in (0, 1)]
    if max(corners) <= radius:
        return 1.0
    if min(corners) >= radius:
        return 0.0
    inside = 0
    step = 1.0 / SUPERSAMPLES
    for sx in range(SUPERSAMPLES):
        for sy in range(SUPERSAMPLES):
            x = px + (sx + 0.5) * step
            y = py + (sy + 0.5) * step
            if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                inside += 1
    return inside / (SUPERSAMPLES * SUPERSAMPLES)


def blend(under, over, share):
    return tuple(round(u + (o - u) * share) for u, o in zip(under, over))


def status_image(colour):
    centre = STATUS_SIZE / 2
    radius = STATUS_DISC_DIAMETER / 2
    rows = []
    for y in range(STATUS_SIZE):
        row = bytearray()
        for x in range(STATUS_SIZE):
            row.extend(blend(CONTENT_BACKGROUND, colour, disc_coverage(x, y, centre, centre, radius)))
        rows.append(bytes(row))
    return png_bytes(STATUS_SIZE, STATUS_SIZE, rows)


# The eye of the icon, in units of the icon's size: an almond of two circular arcs, a blue
# iris, a dark pupil and a highlight.
EYE_OUTLINE = (0x37, 0x4F, 0x75)
EYE_WHITE = (0xFF, 0xFF, 0xFF)
EYE_IRIS = (0x1C, 0x69, 0xE4)
EYE_PUPIL = (0x10, 0x1C, 0x30)


def eye_colour(x, y):
    """RGBA of the point (x, y) in [0, 1]^2, or None outside the eye."""
    # The almond: the intersection of two circles whose centres lie above and below the middle.
    half_width, half_height = 0.47, 0.27
    offset = (half_width ** 2 - half_height ** 2) / (2 * half_height)
    arc_radius = offset + half_height
    dx, dy = x - 0.5, y - 0.5
    upper = math.hypot(dx, dy - offset)
    lower = math.hypot(dx, dy + offset)
    edge = max(upper, lower) - arc_radius  # < 0 inside the almond
    if edge > 0:
        return None
    if edge > -0.06:
        return EYE_OUTLINE + (255,)
    iris = math.hypot(dx, dy)
    if math.hypot(dx + 0.07, dy + 0.07) < 0.05:
        return EYE_WHITE + (255,)
    if iris < 0.09:
        return EYE_PUPIL + (255,)
    if iris < 0.2:
        return EYE_IRIS + (255,)
    return EYE_WHITE + (255,)


def icon_pixels(size):
    """Rows of RGBA tuples, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sx in range(SUPERSAMPLES):
                for sy in range(SUPERSAMPLES):
                    colour = eye_colour((px + (sx + 0.5) / SUPERSAMPLES) / size,
                                        (py + (sy + 0.5) / SUPERSAMPLES) / size)
                    if colour:
                        for i in range(3):
                            total[i] += colour[i] * colour[3]
                        total[3] += colour[3]
            samples = SUPERSAMPLES * SUPERSAMPLES
            alpha = total[3] / samples
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(total[i] / total[3]) for i in range(3)) + (round(alpha),))
        rows.append(row)
    return rows


def icon_bitmap(size):
    """An icon image as a 32-bit DIB: header, bottom-up BGRA rows, then the AND mask."""
    rows = icon_pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask.extend(bits)
    return header + colour + bytes(mask)


def icon_file():
    images = [(size, icon_bitmap(size)) for size in (16, 32, 48)]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    output = Path(sys.argv[1])
    output.mkdir(parents=True, exist_ok=True)
    for name, colour in STATUS_IMAGES:
        (output / name).write_bytes(status_image(colour))
    (output / "oculon.ico").write_bytes(icon_file())


if __name__ == "__main__":
    main()
