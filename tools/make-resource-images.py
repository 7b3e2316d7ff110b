#!/usr/bin/env python3
"""Writes the status image strip, the application icon and its failing variant into resources/.

Usage: tools/make-resource-images.py [DIR] (DIR instead of resources/, to compare what it makes)."""

import os
import struct
import sys
import zlib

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


def covering_colours(px, py, size, samples):
    """The colours at samples x samples points spread over the pixel, where the tile covers them."""
    hits = []
    for sy in range(samples):
        for sx in range(samples):
            colour = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
            if colour is not None:
                hits.append(colour)
    return hits


def smooth_pixels(size, samples=4):
    """Supersampled colours, with a palette of at most 256 of them."""
    palette, rows, mask = [], [], []
    for py in range(size):
        row, mask_row = [], []
        for px in range(size):
            hits = covering_colours(px, py, size, samples)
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


# The sizes that Windows asks for between 100 % and 200 % (caption, taskbar, Alt+Tab, Explorer).
TRUE_COLOUR_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
# Larger images go in PNG-compressed, as Windows reads them from Vista on.
PNG_FROM_SIZE = 256


def true_colour_pixels(size):
    """Straight-alpha RGBA rows, top row first: the mean colour of what covers the pixel, and how much does."""
    samples = max(4, 128 // size)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            hits = covering_colours(px, py, size, samples)
            if not hits:
                row.append((0, 0, 0, 0))
                continue
            mean = tuple(round(sum(c[i] for c in hits) / len(hits)) for i in range(3))
            row.append(mean + (round(255 * len(hits) / (samples * samples)),))
        rows.append(row)
    return rows


def true_colour_image(size, rgba_rows):
    pixels = bytearray()
    for row in reversed(rgba_rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask = pack_rows([[1 if a == 0 else 0 for *_, a in row] for row in rgba_rows], 1)
    header = info_header(size, size * 2, 32, 0, len(pixels) + len(mask))
    return header + bytes(pixels) + mask


def png_image(size, rgba_rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rgba_rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


# The failing icon carries the Failed status image in its bottom right corner, enlarged by whole
# pixels: its white outside the disc lets the icon show through, its bar stays white.
def badge_scale(size):
    return max(1, size // 16)


def badge_cells():
    """The Failed drawing's rows that hold the disc, with None where the white lies outside it."""
    rows = [list(line) for line in FAILED if "R" in line]
    outside = set()
    todo = [(x, y) for y in range(len(rows)) for x in range(8) if x in (0, 7) or y in (0, len(rows) - 1)]
    while todo:
        x, y = todo.pop()
        if (x, y) in outside or not (0 <= x < 8 and 0 <= y < len(rows)) or rows[y][x] != "W":
            continue
        outside.add((x, y))
        todo += [(x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)]
    return [[None if (x, y) in outside else letter for x, letter in enumerate(row)] for y, row in enumerate(rows)]


def add_badge(size, put):
    """Calls put(x, y, letter) for every icon pixel that the badge covers."""
    scale = badge_scale(size)
    cells = badge_cells()
    left, top = size - 8 * scale, size - len(cells) * scale
    for cy, row in enumerate(cells):
        for cx, letter in enumerate(row):
            if letter is None:
                continue
            for y in range(top + cy * scale, top + (cy + 1) * scale):
                for x in range(left + cx * scale, left + (cx + 1) * scale):
                    put(x, y, letter)


LETTER_COLOUR = {"W": VGA_PALETTE[WHITE], "R": VGA_PALETTE[RED]}


def with_badge_indexed(size, palette, rows, mask):
    palette = list(palette)
    def put(x, y, letter):
        colour = LETTER_COLOUR[letter]
        if colour not in palette:
            palette.append(colour)
        rows[y][x] = palette.index(colour)
        mask[y][x] = 0
    add_badge(size, put)
    if len(palette) > 256:
        sys.exit("icon: too many colours for 256")
    return palette, rows, mask


def with_badge_rgba(size, rows):
    def put(x, y, letter):
        rows[y][x] = LETTER_COLOUR[letter] + (255,)
    add_badge(size, put)
    return rows


def icon_file(failing):
    """The .ico: first the 4- and 8-bit images older Windows reads, then every size in 32 bits."""
    indexed = [
        (32, 4, sixteen_colour_pixels(32)),
        (16, 4, sixteen_colour_pixels(16)),
        (32, 8, smooth_pixels(32)),
    ]
    images = []
    for size, bits, pixels in indexed:
        if failing:
            pixels = with_badge_indexed(size, *pixels)
        images.append((size, bits, icon_image(size, bits, *pixels)))
    for size in TRUE_COLOUR_SIZES:
        rows = true_colour_pixels(size)
        if failing:
            rows = with_badge_rgba(size, rows)
        blob = png_image(size, rows) if size >= PNG_FROM_SIZE else true_colour_image(size, rows)
        images.append((size, 32, blob))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, bits, blob in images:
        colour_count = 16 if bits == 4 else 0
        # A byte holds the size; 0 stands for 256.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, colour_count, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    return directory + entries + b"".join(blob for *_, blob in images)


def main():
    resources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    if len(sys.argv) > 1:
        resources = sys.argv[1]
    with open(os.path.join(resources, "status.bmp"), "wb") as f:
        f.write(status_strip())
    with open(os.path.join(resources, "quillor.ico"), "wb") as f:
        f.write(icon_file(failing=False))
    with open(os.path.join(resources, "quillor-failing.ico"), "wb") as f:
        f.write(icon_file(failing=True))


if __name__ == "__main__":
    main()
