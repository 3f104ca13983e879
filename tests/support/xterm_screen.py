"""What a caller's xterm-type terminal shows for the bytes on standard input.

    xterm_screen.py COLUMNS ROWS [OFFSET ...] < bytes

Feeds the bytes (UTF-8 with escape sequences) to a pyte terminal of COLUMNS
by ROWS, which wraps the xterm way: a character written in the last column
leaves the cursor there until the next character. Prints the screen as
ROWS lines of characters, then ROWS lines of attributes in the PC's form
(two hex digits a cell: background in the high nibble, foreground and its
intensity bit in the low; pyte has no blink), then "cursor ROW COLUMN" with
COLUMN equal to COLUMNS while a wrap is pending. With OFFSETs (rising),
it prints the screen as it stands after that many bytes, for each, and then
the final one.

pyte is made a little more like xterm first: ESC [ s and ESC [ u save and
restore the cursor (with its colours, as xterm does), and an erasure fills
every cell of the erased rows in the current colours.
"""
import sys

import pyte

# PC colour number of each ANSI colour name (ANSI orders red before blue).
PC_COLOUR = {"black": 0, "red": 4, "green": 2, "brown": 6, "blue": 1,
             "magenta": 5, "cyan": 3, "white": 7}
DEFAULT_FG, DEFAULT_BG = 7, 0
INTENSITY = 0x08


class XtermScreen(pyte.Screen):
    """pyte's screen with xterm's erasure of rows never written to."""

    def erase_in_display(self, how=0, *args, **kwargs):
        if how == 0:
            rows = range(self.cursor.y + 1, self.lines)
        elif how == 1:
            rows = range(self.cursor.y)
        else:
            rows = range(self.lines)
        for y in rows:
            line = self.buffer[y]
            for x in range(self.columns):
                line[x] = self.cursor.attrs
        self.dirty.update(rows)
        if how in (0, 1):
            self.erase_in_line(how)

    def save_position(self, *args, **kwargs):
        self.save_cursor()

    def restore_position(self, *args, **kwargs):
        self.restore_cursor()


class XtermStream(pyte.ByteStream):
    """pyte's byte stream with xterm's ESC [ s and ESC [ u."""

    csi = dict(pyte.ByteStream.csi, s="save_position", u="restore_position")


def pc_attribute(char):
    """The PC attribute that shows like pyte's character."""
    fg = PC_COLOUR.get(char.fg, DEFAULT_FG)
    bg = PC_COLOUR.get(char.bg, DEFAULT_BG)
    if char.reverse:
        fg, bg = bg, fg
    return fg | bg << 4 | (INTENSITY if char.bold else 0)


def shown(screen):
    """The screen's lines as printed."""
    out = []
    for y in range(screen.lines):
        out.append("".join(screen.buffer[y][x].data or " " for x in range(screen.columns)))
    for y in range(screen.lines):
        out.append("".join("%02X" % pc_attribute(screen.buffer[y][x]) for x in range(screen.columns)))
    out.append("cursor %d %d" % (screen.cursor.y, screen.cursor.x))
    return out


def main():
    columns, rows = int(sys.argv[1]), int(sys.argv[2])
    offsets = [int(a) for a in sys.argv[3:]]
    data = sys.stdin.buffer.read()
    screen = XtermScreen(columns, rows)
    stream = XtermStream(screen)
    out, done = [], 0
    for offset in offsets + [len(data)]:
        stream.feed(data[done:offset])
        done = offset
        out += shown(screen)
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


main()
