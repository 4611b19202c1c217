#!/usr/bin/env python3
"""Looks at what a client of the camera got from the application sending
the portrait (scikit-image's astronaut, 512 x 512) with a background
effect. Frames are raw RGB32 as the camera gives them: B G R X, rows
bottom-up; regions are in the portrait's own top-down pixels.

  effect_frames.py blur ORIGINAL.bgra CAPTURED.raw
  effect_frames.py replace ORIGINAL.bgra CAPTURED.raw B G R
exits 0 when the face is as it was and the background blurred or replaced."""
import sys

SIZE = 512
FACE = (190, 90, 250, 145)
FLAG = (5, 20, 55, 140)
WALL = (300, 20, 370, 110)


def read(path):
    data = open(path, "rb").read()
    if len(data) != SIZE * SIZE * 4:
        sys.exit(f"{path}: {len(data)} bytes, not a {SIZE} x {SIZE} RGB32 frame")
    return data


def at(data, x, y, c):
    return data[((SIZE - 1 - y) * SIZE + x) * 4 + c]


def mean_difference(a, b, region):
    left, top, right, bottom = region
    total = count = 0
    for y in range(top, bottom):
        for x in range(left, right):
            for c in range(3):
                total += abs(at(a, x, y, c) - at(b, x, y, c))
                count += 1
    return total / count


def mean_from(a, colour, region):
    left, top, right, bottom = region
    total = count = 0
    for y in range(top, bottom):
        for x in range(left, right):
            for c in range(3):
                total += abs(at(a, x, y, c) - colour[c])
                count += 1
    return total / count


def vertical_detail(a, region):
    left, top, right, bottom = region
    total = count = 0
    for y in range(top, bottom - 1):
        for x in range(left, right):
            for c in range(3):
                total += abs(at(a, x, y, c) - at(a, x, y + 1, c))
                count += 1
    return total / count


def main():
    kind, original, captured = sys.argv[1], read(sys.argv[2]), read(sys.argv[3])
    face = mean_difference(original, captured, FACE)
    if kind == "blur":
        before, after = vertical_detail(original, FLAG), vertical_detail(captured, FLAG)
        print(f"face changed by {face:.2f}; the flag's detail {before:.2f} -> {after:.2f}")
        return 0 if face < 4 and after < before / 3 else 1
    colour = [int(v) for v in sys.argv[4:7]]
    flag, wall = mean_from(captured, colour, FLAG), mean_from(captured, colour, WALL)
    print(f"face changed by {face:.2f}; flag {flag:.2f} and wall {wall:.2f} from the replacement")
    return 0 if face < 4 and flag < 10 and wall < 10 else 1


if __name__ == "__main__":
    sys.exit(main())
