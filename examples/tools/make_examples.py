#!/usr/bin/env python3
"""Writes the example door set-up's data files: the menus (plain and ANSI,
in code page 437), the configuration files and the drop files.

Run it from anywhere; it writes next to itself, in the examples directory:

    python3 examples/tools/make_examples.py

The menu art is kept here as Unicode text and encoded to code page 437, so
the box-drawing and shading characters come out as the PC bytes (C9h CDh
BBh BAh C8h BCh, B0h-B2h ...). Every line ends in CR LF, as text sent to a
caller must; no line is wider than 78 columns, and a menu is at most 20
lines, so that it and the prompt fit the 23-line work area of the screen.

Both menus start with "{" (the door shows it not, and pauses the file not).
The ANSI menu positions the cursor, as art editors' files do: it moves
forward over its runs of blanks (ESC [ n C) instead of sending spaces. Art
that moves the cursor must start with "{": the MORE prompts count line
ends, not rows drawn, and one landing inside the picture would cut rows out
of it and reset its colour.
"""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.dirname(HERE)

BBS_NAME = "Harbour Light BBS"
WIDTH = 76  # inner width of the box

ESC = "\x1b"
RESET = ESC + "[0m"
# Blanks at least this long are a cursor move in the ANSI menu.
CURSOR_FORWARD_MIN = 4
COLOURS = {
    "frame": ESC + "[0;1;34m",   # bright blue
    "shade": ESC + "[0;36m",     # cyan
    "title": ESC + "[0;1;37m",   # bright white
    "key": ESC + "[0;1;33m",     # bright yellow
    "name": ESC + "[0;1;36m",    # bright cyan
    "dots": ESC + "[0;34m",      # blue
    "note": ESC + "[0;37m",      # white
    "hint": ESC + "[0;1;32m",    # bright green
}

DOORS = [
    ("1", "Fortune of the Day", "a saying to take along"),
    ("2", "Date and Calendar", "what day is it, anyway?"),
    ("3", "Guess the Number", "seven tries to find it"),
    ("4", "System Status", "how the old machine is doing"),
]


def seg(colour, text):
    """One run of text in one colour."""
    return (colour, text)


def boxed(segments):
    """A line inside the box: frame, the segments padded to WIDTH, frame."""
    width = sum(len(t) for _, t in segments)
    pad = WIDTH - width
    if pad < 0:
        raise ValueError("menu line too wide: %r" % (segments,))
    return [seg("frame", "\u2551")] + segments + [seg("note", " " * pad), seg("frame", "\u2551")]


def menu_lines():
    """The menu as lines of coloured segments."""
    shade = "\u2591\u2592\u2593\u2588"
    title = " ".join("HARBOUR LIGHT") + "   " + " ".join("DOORS")
    title_width = len(shade) * 2 + len(title) + 4
    left = (WIDTH - title_width) // 2
    lines = []
    lines.append([seg("frame", "\u2554" + "\u2550" * WIDTH + "\u2557")])
    lines.append(boxed([seg("note", " " * left), seg("shade", shade + "  "), seg("title", title),
                        seg("shade", "  " + shade[::-1]),
                        seg("note", " " * (WIDTH - left - title_width))]))
    lines.append([seg("frame", "\u2560" + "\u2550" * WIDTH + "\u2563")])
    lines.append(boxed([]))
    for number, name, note in DOORS:
        dots = "\u00b7" * (22 - len(name))
        lines.append(boxed([seg("note", "    "), seg("frame", "["), seg("key", number), seg("frame", "]"),
                            seg("note", "  "), seg("name", name), seg("note", " "), seg("dots", dots),
                            seg("note", " "), seg("note", note)]))
        lines.append(boxed([]))
    lines.append([seg("frame", "\u2560" + "\u2550" * WIDTH + "\u2563")])
    lines.append(boxed([seg("note", "    "), seg("frame", "["), seg("key", "C"), seg("frame", "]"),
                        seg("note", "  Colour on or off          "),
                        seg("frame", "["), seg("key", "X"), seg("frame", "]"),
                        seg("note", "  Back to the BBS")]))
    lines.append([seg("frame", "\u255a" + "\u2550" * WIDTH + "\u255d")])
    hint = "Type a door number and press Enter"
    bar = "\u2591\u2591\u2592\u2592\u2593\u2593"
    indent = (WIDTH + 2 - len(hint) - 2 * len(bar) - 4) // 2
    lines.append([seg("note", " " * indent), seg("shade", bar + "  "), seg("hint", hint),
                  seg("shade", "  " + bar[::-1])])
    return lines


def cursor_forward(text):
    """Runs of CURSOR_FORWARD_MIN or more blanks as cursor moves forward."""
    return re.sub(" {%d,}" % CURSOR_FORWARD_MIN, lambda run: "%s[%dC" % (ESC, len(run.group())), text)


def render(lines, ansi):
    """The menu file's bytes: "{" first (no MORE pauses, which art that
    moves the cursor needs), CP437, CR LF; with ANSI, colours and cursor
    moves over the blanks."""
    out = ["{"]
    for line in lines:
        text = ""
        current = None
        for colour, piece in line:
            if ansi and colour != current and piece.strip() != "":
                text += COLOURS[colour]
                current = colour
            text += piece
        if ansi:
            text = cursor_forward(text.rstrip(" ")) + RESET
        else:
            text = text.rstrip(" ")
        out.append(text + "\r\n")
    return "".join(out).encode("cp437")


def write(path, data):
    """Writes bytes to a file of the examples directory."""
    full = os.path.join(EXAMPLES, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def door_sys(port, rate, node, name, city, eol):
    """A 52-line DOOR.SYS for one caller."""
    lines = [
        port,              # 1  communications port
        rate,              # 2  connect rate
        "8",               # 3  data bits
        str(node),         # 4  node number
        rate if rate != "0" else "N",  # 5  port rate
        "Y", "N", "Y", "Y",  # 6-9 screen, printer, page bell, caller alarm
        name,              # 10 caller's name
        city,              # 11 city
        "503 555-0142",    # 12 home phone
        "503 555-0199",    # 13 business phone
        "LANTERN",         # 14 password
        "100",             # 15 security level
        "42",              # 16 times on
        "12/20/26",        # 17 last date called
        "3600",            # 18 seconds remaining
        "60",              # 19 minutes remaining
        "GR",              # 20 graphics: ANSI
        "23",              # 21 page length
        "N",               # 22 expert mode
        "1,2,3",           # 23 conferences
        "1",               # 24 conference came from
        "12/31/27",        # 25 expiration date
        "7",               # 26 user record number
        "Z",               # 27 default protocol
        "12",              # 28 uploads
        "34",              # 29 downloads
        "0",               # 30 kilobytes today
        "9999",            # 31 daily limit
        "04/17/71",        # 32 birth date
        "C:\\BBS",         # 33 main directory
        "C:\\BBS\\GEN",    # 34 general directory
        "Morgan Lake",     # 35 sysop
        name.split()[0],   # 36 alias
        "02:00",           # 37 event time
        "Y",               # 38 error-correcting connection
        "Y",               # 39 ANSI in NG mode
        "Y",               # 40 record locking: keeps the node number
        "14",              # 41 default colour
        "0",               # 42 time credits
        "12/20/26",        # 43 last new-files scan
        "13:05",           # 44 time of this call
        "20:30",           # 45 time of the last call
        "999",             # 46 daily files
        "0",               # 47 files today
        "120",             # 48 kilobytes uploaded
        "560",             # 49 kilobytes downloaded
        "Regular caller",  # 50 comment
        "15",              # 51 doors opened
        "3",               # 52 messages left
    ]
    assert len(lines) == 52
    return "".join(l + eol for l in lines).encode("ascii")


def config(drop_dir, eol):
    """The 8-line PENDREL.CNF."""
    lines = [drop_dir, BBS_NAME, "0", "4", "3E8", str(len(DOORS)), "MENU", "DOORS.LST"]
    return "".join(l + eol for l in lines).encode("ascii")


def main():
    """Writes every generated file."""
    lines = menu_lines()
    assert len(lines) <= 20
    write("MENU", render(lines, ansi=False))
    write("MENUG", render(lines, ansi=True))
    write("PENDREL.CNF", config(".", "\r\n"))
    write("DOOR.SYS", door_sys("COM0:", "0", 1, "Ada Thornbury", "Portland, OR", "\r\n"))
    write("remote/PENDREL.CNF", config("remote", "\n"))
    write("remote/DOOR.SYS", door_sys("COM1:", "38400", 2, "Jonah Whitcombe", "Astoria, OR", "\n"))
    write("DOORS.LST", "".join("DOOR%s.BAT\r\n" % n for n, _, _ in DOORS).encode("ascii"))


if __name__ == "__main__":
    main()
