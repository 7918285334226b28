"""What the tests that show logo.dat on an emulated PC share: the text-screen cells a picture
stands for, the comparison of a screen read back with them, and a child process that ends
with the test."""

import ctypes
import signal

SCREEN_ROW = 160  # bytes of one row of the 80x25 screen
ROWS, COLUMNS = 10, 40


def die_with_this_process():
    """Run in the child: even if the test itself is killed, the emulator does not outlive it."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def picture_cells(picture):
    """The cells of the picture, row by row, under the DOS text-mode rules."""
    picture = picture.split(b"\x1a", 1)[0]
    lines = []
    while picture and len(lines) < ROWS:
        line, newline, picture = picture.partition(b"\n")
        if newline and line.endswith(b"\r"):
            line = line[:-1]
        lines.append(line)
    lines += [b""] * (ROWS - len(lines))
    cells = {ord("~"): (0x20, 0), ord("&"): (0x20, 240)}
    return [
        [cells.get(byte, (byte, 15)) for byte in line[:COLUMNS].ljust(COLUMNS, b"\0")]
        for line in lines
    ]


def report(screen, expected):
    """Compares the screen's rows (2 * COLUMNS bytes each: character, attribute, in turn) with
    the expected cells and prints each cell that differs; the exit status, 1 if any does."""
    wrong = [
        f"row {row} column {column}: got {(screen[row][2 * column], screen[row][2 * column + 1])},"
        f" want {expected[row][column]}"
        for row in range(ROWS) for column in range(COLUMNS)
        if (screen[row][2 * column], screen[row][2 * column + 1]) != expected[row][column]
    ]
    if wrong:
        print(f"{len(wrong)} of {ROWS * COLUMNS} cells differ:", *wrong[:20], sep="\n  ")
        return 1
    return 0
