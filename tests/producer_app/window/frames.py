#!/usr/bin/env python3
"""Pictures for the window tests, and how close two captured frames are.

  frames.py pattern PATH WIDTH HEIGHT   writes a PNG no mirror or turn leaves as it was
  frames.py close A B [--bgrx WIDTH] [--mirror] [--limit N]
      exit 0 when A and B (raw frames of one size) differ by at most N
      (default 12) in 99 % of their bytes; --bgrx: 4-byte pixels whose 4th
      byte is left out, rows WIDTH pixels long; --mirror: B flipped left to
      right first. Prints the mean difference either way.
"""
import struct
import sys
import zlib


def pattern(path, width, height):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            if x < width // 8 and y < height // 6:
                pixel = (255, 255, 255)  # a white mark in the top left corner only
            elif y < height // 2:
                pixel = (220, 40, 40) if x < width // 2 else (40, 180, 60)
            else:
                pixel = (40, 60, 200) if x < width // 2 else (230, 200, 40)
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


if __name__ == "__main__":
    if sys.argv[1] == "pattern":
        pattern(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(close(sys.argv[2:]))
