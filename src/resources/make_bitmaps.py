#!/usr/bin/env python3
"""Draws the extension's class bitmaps and the simulated host's channel-bar
bitmaps as 16-colour BMP files (BITMAPINFOHEADER, 4 bits per pixel).

The .bmp files are committed; run this again only after changing a picture:
    python3 src/resources/make_bitmaps.py
"""

import math
import pathlib
import struct

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)


class Canvas:
    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.pixels = [[colour] * width for _ in range(height)]

    def dot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, thickness=1):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        error = dx + dy
        while True:
            self.fill(x0, y0, x0 + thickness - 1, y0 + thickness - 1, colour)
            if x0 == x1 and y0 == y1:
                return
            doubled = 2 * error
            if doubled >= dy:
                error += dy
                x0 += sx
            if doubled <= dx:
                error += dx
                y0 += sy

    def polyline(self, points, colour, thickness=1):
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            self.line(x0, y0, x1, y1, colour, thickness)

    def bevel(self, x0, y0, x1, y1, light, dark):
        self.line(x0, y0, x1, y0, light)
        self.line(x0, y0, x0, y1, light)
        self.line(x1, y0, x1, y1, dark)
        self.line(x0, y1, x1, y1, dark)

    def triangle(self, tip_x, tip_y, half_height, length, direction, colour):
        """Solid arrow head pointing left (-1) or right (+1) with its tip at tip_x."""
        for step in range(length):
            x = tip_x - direction * step
            spread = (half_height * step) // max(1, length - 1)
            self.line(x, tip_y - spread, x, tip_y + spread, colour)


def write_bmp(path, canvas):
    row_bytes = ((canvas.width * 4 + 31) // 32) * 4
    data = bytearray()
    for y in range(canvas.height - 1, -1, -1):  # bottom-up rows
        row = canvas.pixels[y]
        packed = bytearray()
        for x in range(0, canvas.width, 2):
            high = row[x]
            low = row[x + 1] if x + 1 < canvas.width else 0
            packed.append((high << 4) | low)
        packed.extend(b"\0" * (row_bytes - len(packed)))
        data += packed
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 4, 0, len(data),
                       2835, 2835, 16, 16)
    path.write_bytes(header + info + palette + data)


# --- Class pictures: a framed panel with the signal the class handles. ------

def panel(width, height):
    canvas = Canvas(width, height, SILVER)
    canvas.bevel(0, 0, width - 1, height - 1, WHITE, GREY)
    canvas.fill(2, 2, width - 3, height - 3, WHITE)
    canvas.bevel(2, 2, width - 3, height - 3, GREY, SILVER)
    return canvas


def sine(width, height):
    canvas = panel(width, height)
    thick = 1 if width < 40 else 2
    middle = height // 2
    canvas.line(4, middle, width - 5, middle, SILVER)
    amplitude = (height - 10) / 2
    points = [(x, round(middle - amplitude * math.sin(2 * math.pi * (x - 4) / (width - 9))))
              for x in range(4, width - 4)]
    canvas.polyline(points, BLUE, thick)
    return canvas


def pulses(width, height):
    canvas = panel(width, height)
    thick = 1 if width < 40 else 2
    low, high = height - 7, 5
    period = (width - 8) // 3
    points, x = [(4, low)], 4
    for _ in range(3):
        points += [(x + period // 3, low), (x + period // 3, high), (x + 2 * period // 3, high),
                   (x + 2 * period // 3, low)]
        x += period
    points.append((width - 6, low))
    canvas.polyline(points, RED, thick)
    return canvas


def digital(width, height, outgoing):
    """A step and an arrow pointing at the unit (inputs) or away from it (outputs)."""
    canvas = panel(width, height)
    thick = 1 if width < 40 else 2
    middle = height // 2
    unit_width = max(3, width // 10)
    low, high = height - 7, 5
    if outgoing:
        unit_x, step_x0 = 4, width // 2
        arrow_from, arrow_to = unit_x + unit_width + 1, step_x0 - 3
    else:
        unit_x, step_x0 = width - 5 - unit_width, 4
        arrow_from, arrow_to = width // 2, unit_x - 2
    canvas.fill(unit_x, 4, unit_x + unit_width - 1, height - 5, NAVY)
    step_x1 = step_x0 + (width // 2 - 6)
    step_mid = (step_x0 + step_x1) // 2
    canvas.polyline([(step_x0, low), (step_mid, low), (step_mid, high), (step_x1, high)], GREEN,
                    thick)
    head = max(3, height // 8)
    canvas.line(arrow_from, middle, arrow_to - head, middle, BLACK, thick)
    canvas.triangle(arrow_to, middle, head, head + 1, +1, BLACK)
    return canvas


CLASS_PICTURES = {
    "vrnx_ad": lambda: sine(26, 27),
    "vrnx_fi": lambda: pulses(26, 27),
    "vrnx_di": lambda: digital(26, 27, outgoing=False),
    "vrnx_do": lambda: digital(26, 27, outgoing=True),
    "vornex_ai": lambda: sine(62, 46),
    "vornex_fi": lambda: pulses(62, 46),
    "vornex_di": lambda: digital(62, 46, outgoing=False),
    "vornex_do": lambda: digital(62, 46, outgoing=True),
}


# --- The host's channel-bar pictures. -----------------------------------------

def channel_button(state):
    """0 initial, 1 the shown channel, 2 a channel of the module, 3 not a channel."""
    width, height = 22, 30
    if state == 0:
        canvas = Canvas(width, height, GREY)
        canvas.bevel(0, 0, width - 1, height - 1, SILVER, BLACK)
        return canvas
    if state == 3:
        canvas = Canvas(width, height, GREY)
        canvas.bevel(0, 0, width - 1, height - 1, BLACK, SILVER)
        canvas.fill(8, 12, 13, 17, SILVER)
        return canvas
    canvas = Canvas(width, height, SILVER)
    if state == 1:  # pressed in, lit
        canvas.bevel(0, 0, width - 1, height - 1, BLACK, WHITE)
        canvas.bevel(1, 1, width - 2, height - 2, GREY, SILVER)
        canvas.fill(5, 6, width - 6, height - 7, LIME)
        canvas.bevel(5, 6, width - 6, height - 7, GREEN, WHITE)
    else:  # raised, dark lamp
        canvas.bevel(0, 0, width - 1, height - 1, WHITE, BLACK)
        canvas.bevel(1, 1, width - 2, height - 2, SILVER, GREY)
        canvas.fill(5, 6, width - 6, height - 7, GREEN)
        canvas.bevel(5, 6, width - 6, height - 7, BLACK, LIME)
    return canvas


def arrow_button(state):
    """0..2 fewer channels (left), 3..5 more channels (right): disabled, enabled, pressed."""
    width, height = 24, 32
    direction = -1 if state < 3 else +1
    look = state % 3
    canvas = Canvas(width, height, SILVER)
    if look == 2:
        canvas.bevel(0, 0, width - 1, height - 1, BLACK, WHITE)
        canvas.bevel(1, 1, width - 2, height - 2, GREY, SILVER)
    else:
        canvas.bevel(0, 0, width - 1, height - 1, WHITE, BLACK)
        canvas.bevel(1, 1, width - 2, height - 2, SILVER, GREY)
    shift = 1 if look == 2 else 0
    tip_x = (6 if direction < 0 else width - 7) + shift
    colour = GREY if look == 0 else BLACK
    if look == 0:  # engraved look of a disabled arrow
        canvas.triangle(tip_x + 1, height // 2 + 1, 7, 9, direction, WHITE)
    canvas.triangle(tip_x, height // 2 + shift, 7, 9, direction, colour)
    return canvas


def main():
    here = pathlib.Path(__file__).resolve().parent
    class_dir = here / "bitmaps"
    host_dir = here.parent.parent / "sim" / "host" / "bitmaps"
    class_dir.mkdir(exist_ok=True)
    host_dir.mkdir(parents=True, exist_ok=True)
    for name, draw in CLASS_PICTURES.items():
        write_bmp(class_dir / f"{name}.bmp", draw())
    for state in range(4):
        write_bmp(host_dir / f"host_channel_{state}.bmp", channel_button(state))
    for state in range(6):
        write_bmp(host_dir / f"host_lessmore_{state}.bmp", arrow_button(state))


if __name__ == "__main__":
    main()
