#!/usr/bin/env python3
"""Draws the program's icon: a blue rounded square with a white V, 6 sizes in 32 and 8 bits.

Deterministic: the same bytes on every run. Usage: MakeIcon.py OUTPUT.ico
"""
import struct
import sys

SIZES = (16, 24, 32, 48, 64, 128)
BLUE = (0, 136, 255)
WHITE = (255, 255, 255)
SAMPLES = 4  # per axis, for smooth edges


def inside_square(x, y):
    m, r = 0.06, 0.2
    lo, hi = m + r, 1 - m - r
    cx = min(max(x, lo), hi)
    cy = min(max(y, lo), hi)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and m <= x <= 1 - m and m <= y <= 1 - m


def near_segment(x, y, ax, ay, bx, by, half):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx - x, ay + t * dy - y
    return px * px + py * py <= half * half


def inside_v(x, y):
    return (near_segment(x, y, 0.28, 0.26, 0.5, 0.76, 0.075)
            or near_segment(x, y, 0.72, 0.26, 0.5, 0.76, 0.075))


def coverage(size):
    """Per pixel, top row first: (square coverage, V coverage), each 0 to 1."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            sq = v = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    if inside_square(x, y):
                        sq += 1
                        if inside_v(x, y):
                            v += 1
            row.append((sq / n, v / max(sq, 1)))
        rows.append(row)
    return rows


def mix(t):
    return tuple(round(b + (w - b) * t) for b, w in zip(BLUE, WHITE))


def and_mask(cov, size):
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(cov):
        bits = bytearray(stride)
        for px, (sq, _) in enumerate(row):
            if sq < 0.5:
                bits[px // 8] |= 0x80 >> (px % 8)
        out += bits
    return bytes(out)


def header(size, bits, colours):
    return struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bits, 0, 0, 0, 0, colours, 0)


def image32(size):
    cov = coverage(size)
    pixels = bytearray()
    for row in reversed(cov):
        for sq, v in row:
            r, g, b = mix(v)
            pixels += bytes((b, g, r, round(255 * sq)))
    return header(size, 32, 0) + bytes(pixels) + and_mask(cov, size)


def image8(size):
    cov = coverage(size)
    # Entry 0 is black for the masked pixels; 1 to 255 run from blue to white.
    palette = bytearray(b'\0\0\0\0')
    for i in range(1, 256):
        r, g, b = mix((i - 1) / 254)
        palette += bytes((b, g, r, 0))
    stride = (size + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(cov):
        line = bytearray(stride)
        for px, (sq, v) in enumerate(row):
            line[px] = 0 if sq < 0.5 else 1 + round(v * 254)
        pixels += line
    return header(size, 8, 256) + bytes(palette) + bytes(pixels) + and_mask(cov, size)


def main():
    images = []
    for size in SIZES:
        images.append((size, 32, image32(size)))
        images.append((size, 8, image8(size)))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        dim = size if size < 256 else 0
        colours = 0
        out += struct.pack('<BBBBHHII', dim, dim, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
