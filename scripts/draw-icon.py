#!/usr/bin/env python3
"""Draws the Windows program's icon, a small cartridge, at 16, 32 and 48 pixels, and writes it as
packaging/windows/ws-flasher.ico. Run it again after changing the drawing; the build takes the
file as it is committed."""
import struct
import sys

SHELL = (0x5A, 0x5F, 0x6B, 0xFF)      # the cartridge's plastic
EDGE = (0x2E, 0x31, 0x39, 0xFF)       # its outline
LABEL = (0xF2, 0xC2, 0x3A, 0xFF)      # the label
STRIPE = (0xD9, 0x4F, 0x2B, 0xFF)     # the label's stripe
CONTACT = (0xE8, 0xC5, 0x6A, 0xFF)    # the gold contacts
CLEAR = (0, 0, 0, 0)


def draw(size):
    """Rows top to bottom of RGBA pixels."""
    px = [[CLEAR] * size for _ in range(size)]
    s = size / 32.0
    left, right = round(5 * s), round(27 * s)
    top, bottom = round(3 * s), round(29 * s)
    notch = max(1, round(3 * s))
    for y in range(top, bottom):
        for x in range(left, right):
            # The top right corner is cut off, as on the cartridges.
            if y - top + (right - 1 - x) < notch:
                continue
            edge = x in (left, right - 1) or y in (top, bottom - 1) or y - top + (right - 1 - x) == notch
            px[y][x] = EDGE if edge else SHELL
    lx0, lx1 = round(8 * s), round(24 * s)
    ly0, ly1 = round(7 * s), round(19 * s)
    for y in range(ly0, ly1):
        for x in range(lx0, lx1):
            px[y][x] = LABEL
    sy0, sy1 = round(11 * s), max(round(11 * s) + 1, round(14 * s))
    for y in range(sy0, sy1):
        for x in range(lx0, lx1):
            px[y][x] = STRIPE
    cy0, cy1 = round(23 * s), round(27 * s)
    step = max(2, round(3 * s))
    for x in range(round(8 * s), round(24 * s)):
        if (x - round(8 * s)) % step == step - 1:
            continue
        for y in range(cy0, cy1):
            px[y][x] = CONTACT
    return px


def bitmap(size):
    rows = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colour + mask


def main(path):
    sizes = (16, 32, 48)
    images = [bitmap(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "packaging/windows/ws-flasher.ico")
