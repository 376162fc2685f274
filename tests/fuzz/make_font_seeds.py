#!/usr/bin/env python3
"""Writes the font fuzzer's seeds into corpus/font/: tiny fonts built here from nothing, each
input being one byte that picks the pixel size (1 + byte % 40) and then the font file.

  tests/fuzz/make_font_seeds.py

- seed-truetype: a TrueType font of four glyphs (the missing glyph, a triangle, a square with a
  hole, a quadratic curve) mapped from 'A', 'V', U+00E9 and U+20AC, with a kern table.
- seed-truetype-hinted: the same with a few TrueType instructions in one glyph.
- seed-bdf: a BDF bitmap font of two glyphs at 8 pixels.
- seed-truetype-huge: the first at 16 units to the em, its 'V' 32,000 units across.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def simple_glyph(contours, instructions=b""):
    """contours: lists of (x, y, on_curve); coordinates as 16-bit deltas."""
    points = [p for c in contours for p in c]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", len(instructions)) + instructions
    out += bytes(1 if p[2] else 0 for p in points)
    px = py = 0
    xdata = ydata = b""
    for x, y, _ in points:
        xdata += struct.pack(">h", x - px)
        ydata += struct.pack(">h", y - py)
        px, py = x, y
    out += xdata + ydata
    out += b"\0" * (len(out) % 2)
    return out


def truetype(instructions=b"", units_per_em=1000, huge=False):
    box = [[(50, 0, 1), (50, 700, 1), (450, 700, 1), (450, 0, 1)],
           [(100, 50, 1), (400, 50, 1), (400, 650, 1), (100, 650, 1)]]
    triangle = [[(0, 0, 1), (300, 700, 1), (600, 0, 1)]]
    square = [[(50, 0, 1), (50, 500, 1), (550, 500, 1), (550, 0, 1)],
              [(150, 100, 1), (450, 100, 1), (450, 400, 1), (150, 400, 1)]]
    curve = [[(0, 0, 1), (250, 900, 0), (500, 0, 1), (250, 300, 0)]]
    if huge:  # the triangle across the whole coordinate range
        triangle = [[(-16000, -16000, 1), (0, 16000, 1), (16000, -16000, 1)]]
    glyphs = [simple_glyph(box), simple_glyph(triangle, instructions), simple_glyph(square),
              simple_glyph(curve)]
    advances = [500, 620, 600, 520]
    chars = {0x41: 1, 0x56: 2, 0xE9: 3, 0x20AC: 1}

    glyf = b"".join(glyphs)
    offsets = [0]
    for g in glyphs:
        offsets.append(offsets[-1] + len(g))
    loca = b"".join(struct.pack(">H", o // 2) for o in offsets)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B,
                       units_per_em, 0, 0, 0, -100, 620, 900, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 90, max(advances), 0, 0,
                       620, 1, 0, 0, 0, 0, 0, 0, 0, len(glyphs))
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, len(glyphs), 8, 2, 0, 0, 2, 0, 0, 0, 0,
                       16, len(instructions), 0, 0)
    hmtx = b"".join(struct.pack(">Hh", a, 0) for a in advances)
    # cmap: one format 4 subtable (Windows, Unicode BMP), a segment for each character.
    codes = sorted(chars)
    segments = [(c, c, (chars[c] - c) & 0xFFFF) for c in codes] + [(0xFFFF, 0xFFFF, 1)]
    n = len(segments)
    search = 2 ** (n.bit_length() - 1) * 2
    sub = struct.pack(">HHHH", n * 2, search, search.bit_length() - 2, n * 2 - search)
    sub += b"".join(struct.pack(">H", s[1]) for s in segments) + b"\0\0"
    sub += b"".join(struct.pack(">H", s[0]) for s in segments)
    sub += b"".join(struct.pack(">H", s[2]) for s in segments)
    sub += b"\0\0" * n
    sub = struct.pack(">HHH", 4, 6 + len(sub), 0) + sub
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    # kern: format 0, two pairs.
    pairs = sorted([(1, 2, -80), (2, 1, -60)])
    kern_sub = struct.pack(">HHHH", len(pairs), 12, 1, 0)
    kern_sub += b"".join(struct.pack(">HHh", *p) for p in pairs)
    kern = struct.pack(">HH", 0, 1) + struct.pack(">HHH", 0, 6 + len(kern_sub), 0x0001) + kern_sub
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx,
              b"kern": kern, b"loca": loca, b"maxp": maxp, b"post": post}

    count = len(tables)
    search = 2 ** (count.bit_length() - 1) * 16
    out = struct.pack(">IHHHH", 0x00010000, count, search, search.bit_length() - 5,
                      count * 16 - search)
    offset = 12 + 16 * count
    directory = b""
    body = b""
    for tag in sorted(tables):
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + directory + body


BDF = b"""STARTFONT 2.1
FONT -misc-seed-medium-r-normal--8-80-75-75-c-60-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 6 8 0 -2
STARTPROPERTIES 3
FONT_ASCENT 6
FONT_DESCENT 2
CHARSET_REGISTRY "ISO10646"
ENDPROPERTIES
CHARS 2
STARTCHAR A
ENCODING 65
SWIDTH 750 0
DWIDTH 6 0
BBX 6 8 0 -2
BITMAP
30
48
84
FC
84
84
00
00
ENDCHAR
STARTCHAR eacute
ENCODING 233
SWIDTH 750 0
DWIDTH 6 0
BBX 5 7 0 -1
BITMAP
10
20
70
88
F8
80
70
ENDCHAR
ENDFONT
"""


def main():
    corpus = os.path.join(HERE, "corpus", "font")
    os.makedirs(corpus, exist_ok=True)
    seeds = {
        "seed-truetype": bytes([15]) + truetype(),
        # PUSHB[1] 0, MDAP[1]: one point touched, through the interpreter.
        "seed-truetype-hinted": bytes([11]) + truetype(bytes([0xB0, 0x00, 0x2F])),
        "seed-bdf": bytes([7]) + BDF,
        # 16 units to the em and a glyph 32,000 units across: millions of pixels at 40 pixels.
        "seed-truetype-huge": bytes([39]) + truetype(units_per_em=16, huge=True),
    }
    for name, data in seeds.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
