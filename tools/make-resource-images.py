#!/usr/bin/env python3
"""Writes the status image strip and the application icon into resources/."""

import os
import struct
import sys

# The standard 16-colour palette, in index order.
VGA_PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
WHITE, RED, GREEN = 15, 9, 2

# Images 1 (Failed, a no-entry sign) and 2 (Active, a check mark), top row first.
FAILED = [
    "WWRRRRWW",
    "WRRRRRRW",
    "RRRRRRRR",
    "RRWWWWRR",
    "RRRRRRRR",
    "WRRRRRRW",
    "WWRRRRWW",
    "WWWWWWWW",
]
ACTIVE = [
    "WWWWWWGW",
    "WWWWWGGW",
    "GGWWWGGW",
    "WGGWGGWW",
    "WWGGGGWW",
    "WWGGGWWW",
    "WWWGGWWW",
    "WWWWGWWW",
]
LETTER_INDEX = {"W": WHITE, "R": RED, "G": GREEN}
STRIP_WIDTH, STRIP_HEIGHT = 47, 8


def row_stride(width, bits):
    return (width * bits + 31) // 32 * 4


def pack_rows(rows, bits):
    """Packs rows of palette indexes (top row first) into bottom-up DIB rows."""
    out = bytearray()
    for row in reversed(rows):
        packed = bytearray(row_stride(len(row), bits))
        for x, index in enumerate(row):
            if bits == 8:
                packed[x] = index
            elif bits == 4:
                packed[x // 2] |= index << (4 if x % 2 == 0 else 0)
            else:
                packed[x // 8] |= (index & 1) << (7 - x % 8)
        out += packed
    return bytes(out)


def info_header(width, height, bits, colours, image_bytes):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_bytes, 0, 0, colours, 0)


def palette_bytes(palette, entries):
    padded = list(palette) + [(0, 0, 0)] * (entries - len(palette))
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in padded)


def status_strip():
    rows = [[WHITE] * STRIP_WIDTH for _ in range(STRIP_HEIGHT)]
    for image, picture in ((1, FAILED), (2, ACTIVE)):
        for y, line in enumerate(picture):
            for x, letter in enumerate(line):
                rows[y][image * 8 + x] = LETTER_INDEX[letter]
    pixels = pack_rows(rows, 4)
    header = info_header(STRIP_WIDTH, STRIP_HEIGHT, 4, 16, len(pixels))
    palette = palette_bytes(VGA_PALETTE, 16)
    offset = 14 + len(header) + len(palette)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return file_header + header + palette + pixels


# The icon: two arrows passing each other on a blue tile, one going out, one coming back.
def inside_tile(x, y):
    lo, hi, radius = 0.03, 0.97, 0.2
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return lo <= x <= hi and lo <= y <= hi and (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def outgoing_arrow(x, y):
    shaft = 0.14 <= x <= 0.60 and 0.21 <= y <= 0.39
    return shaft or inside_triangle(x, y, (0.56, 0.08), (0.88, 0.30), (0.56, 0.52))


def returning_arrow(x, y):
    return outgoing_arrow(1.0 - x, 1.0 - y)


TILE, TILE_EDGE, OUT_ARROW, BACK_ARROW = (0, 0, 128), (0, 0, 255), (255, 255, 255), (255, 255, 0)


def colour_at(x, y):
    """The icon's colour at a point of the unit square, or None outside the tile."""
    if not inside_tile(x, y):
        return None
    if outgoing_arrow(x, y):
        return OUT_ARROW
    if returning_arrow(x, y):
        return BACK_ARROW
    if not inside_tile((x - 0.5) * 1.1 + 0.5, (y - 0.5) * 1.1 + 0.5):
        return TILE_EDGE
    return TILE


def sixteen_colour_pixels(size):
    index_of = {colour: VGA_PALETTE.index(colour) for colour in (TILE, TILE_EDGE, OUT_ARROW, BACK_ARROW)}
    rows, mask = [], []
    for py in range(size):
        row, mask_row = [], []
        for px in range(size):
            colour = colour_at((px + 0.5) / size, (py + 0.5) / size)
            row.append(0 if colour is None else index_of[colour])
            mask_row.append(1 if colour is None else 0)
        rows.append(row)
        mask.append(mask_row)
    return VGA_PALETTE, rows, mask


def smooth_pixels(size, samples=4):
    """Supersampled colours, with a palette of at most 256 of them."""
    palette, rows, mask = [], [], []
    for py in range(size):
        row, mask_row = [], []
        for px in range(size):
            hits = []
            for sy in range(samples):
                for sx in range(samples):
                    colour = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if colour is not None:
                        hits.append(colour)
            if len(hits) * 2 < samples * samples:
                row.append(0)
                mask_row.append(1)
                continue
            mean = tuple(round(sum(c[i] for c in hits) / len(hits) / 8) * 8 for i in range(3))
            mean = tuple(min(v, 255) for v in mean)
            if mean not in palette:
                palette.append(mean)
            row.append(palette.index(mean))
            mask_row.append(0)
        rows.append(row)
        mask.append(mask_row)
    if len(palette) > 256:
        sys.exit("icon: too many colours for 256")
    return palette, rows, mask


def icon_image(size, bits, palette, rows, mask):
    entries = 1 << bits
    xor = pack_rows(rows, bits)
    and_mask = pack_rows(mask, 1)
    header = info_header(size, size * 2, bits, 0, len(xor) + len(and_mask))
    return header + palette_bytes(palette, entries) + xor + and_mask


def application_icon():
    images = [
        (32, 4, *sixteen_colour_pixels(32)),
        (16, 4, *sixteen_colour_pixels(16)),
        (32, 8, *smooth_pixels(32)),
    ]
    blobs = [icon_image(*image) for image in images]
    directory = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    entries = b""
    for (size, bits, *_), blob in zip(images, blobs):
        colour_count = 16 if bits == 4 else 0
        entries += struct.pack("<BBBBHHII", size, size, colour_count, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    return directory + entries + b"".join(blobs)


def main():
    resources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    with open(os.path.join(resources, "status.bmp"), "wb") as f:
        f.write(status_strip())
    with open(os.path.join(resources, "quillor.ico"), "wb") as f:
        f.write(application_icon())


if __name__ == "__main__":
    main()
