#!/usr/bin/env python3
"""Pictures for the window tests, and how close two captured frames are.

  frames.py pattern PATH WIDTH HEIGHT   writes a PNG no mirror or turn leaves as it was
  frames.py close A B [--bgrx WIDTH] [--mirror] [--limit N]
      exit 0 when A and B (raw frames of one size) differ by at most N
      (default 12) in 99 % of their bytes; --bgrx: 4-byte pixels whose 4th
      byte is left out, rows WIDTH pixels long; --mirror: B flipped left to
      right first. Prints the mean difference either way.
  frames.py quadrants FRAME WIDTH HEIGHT [--pattern]
      exit 0 when the raw RGB32 frame (B G R X, rows bottom-up, as the
      camera gives it) shows the test pattern window's four quadrants
      (red, green, blue and yellow) at the middles of its four quarters;
      --pattern: the colours of the picture `pattern` writes. Prints the
      colours found.
"""
import struct
import sys
import zlib

# The quadrants, left to right and top to bottom: of the test pattern
# window, and of the picture `pattern` writes.
WINDOW_COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]
PATTERN_COLOURS = [(220, 40, 40), (40, 180, 60), (40, 60, 200), (230, 200, 40)]


def pattern(path, width, height):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            if x < width // 8 and y < height // 6:
                pixel = (255, 255, 255)  # a white mark in the top left corner only
            elif y < height // 2:
                pixel = PATTERN_COLOURS[0] if x < width // 2 else PATTERN_COLOURS[1]
            else:
                pixel = PATTERN_COLOURS[2] if x < width // 2 else PATTERN_COLOURS[3]
            if height * 2 // 5 <= y < height * 3 // 5:  # a band that brightens from left to right
                level = x * 255 // max(1, width - 1)
                pixel = (level, level, level)
            row += bytes(pixel)
        rows.append(b"\0" + bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")
    with open(path, "wb") as file:
        file.write(png)


def mirrored(data, width):
    row = width * 4
    out = bytearray()
    for top in range(0, len(data), row):
        line = data[top:top + row]
        out += b"".join(line[x * 4:x * 4 + 4] for x in range(width - 1, -1, -1))
    return bytes(out)


def close(arguments):
    a, b = open(arguments[0], "rb").read(), open(arguments[1], "rb").read()
    width, mirror, limit = 0, False, 12
    rest = arguments[2:]
    while rest:
        flag = rest.pop(0)
        if flag == "--bgrx":
            width = int(rest.pop(0))
        elif flag == "--mirror":
            mirror = True
        elif flag == "--limit":
            limit = int(rest.pop(0))
    if len(a) != len(b) or not a:
        print(f"sizes differ: {len(a)} and {len(b)} bytes")
        return 1
    if mirror:
        b = mirrored(b, width)
    step = 4 if width else 1
    diffs = [abs(a[i] - b[i]) for i in range(len(a)) if not width or i % step != 3]
    far = sum(1 for d in diffs if d > limit)
    print(f"mean difference {sum(diffs) / len(diffs):.2f}, {far} of {len(diffs)} bytes beyond {limit}")
    return 0 if far <= len(diffs) // 100 else 1


def quadrants(path, width, height, colours):
    data = open(path, "rb").read()
    if len(data) != width * height * 4:
        print(f"{len(data)} bytes, not a {width} x {height} RGB32 frame")
        return 1
    found, right = [], True
    for i, colour in enumerate(colours):
        x = width // 4 + (i % 2) * width // 2
        y = height // 4 + (i // 2) * height // 2  # from the top
        at = ((height - 1 - y) * width + x) * 4
        b, g, r = data[at], data[at + 1], data[at + 2]
        found.append(f"{r},{g},{b}")
        right = right and all(abs(a - w) <= 24 for a, w in zip((r, g, b), colour))
    print("quadrants " + " ".join(found))
    return 0 if right else 1


if __name__ == "__main__":
    if sys.argv[1] == "quadrants":
        colours = PATTERN_COLOURS if "--pattern" in sys.argv else WINDOW_COLOURS
        sys.exit(quadrants(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), colours))
    if sys.argv[1] == "pattern":
        pattern(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(close(sys.argv[2:]))
