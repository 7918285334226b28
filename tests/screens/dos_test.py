#!/usr/bin/env python3
"""Runs the DOS example, built to write the screen to a file, in DOSBox, headless, and
compares all 400 cells it read back from the text screen with the cells the picture stands
for.

    dos_test.py --dosbox dosbox --program logodump.com --picture logo.txt

DOSBox runs in a fresh directory, mounted as C:, with a configuration file of the test's own,
and with HOME there too: given a configuration file it writes none of its own, and nothing of
it lands in the real home directory if that ever changes.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree for the import below
from text_screen import (  # noqa: E402
    COLUMNS, ROWS, die_with_this_process, picture_cells, report)

PROGRAM = "LOGODUMP.COM"
SCREEN_FILE = "SCREEN.BIN"  # what the program writes: ten rows of 2 * COLUMNS bytes
OUTPUT_FILE = "DUMP.LOG"  # the program's messages
STATUS_FILE = "STATUS.TXT"  # "exit 0" or "exit 1", written once the program has returned

# DOS's errorlevel does not leave DOSBox: the batch writes it to a file. Sound and MIDI are off,
# so that DOSBox opens no audio device.
CONFIGURATION = """\
[sdl]
output=surface
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[autoexec]
mount c "{work}"
c:
{program} > {output}
if errorlevel 1 goto failed
echo exit 0> {status}
exit
:failed
echo exit 1> {status}
exit
"""


def read_dos_file(directory, name):
    """The bytes of the file DOS named so, in whatever case DOSBox gave it; None if none."""
    for entry in os.listdir(directory):
        if entry.upper() == name:
            with open(os.path.join(directory, entry), "rb") as file:
                return file.read()
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--program", required=True)
    parser.add_argument("--picture", required=True)
    parser.add_argument("--timeout", type=float, default=60,
                        help="seconds until a run that never finishes counts as failed")
    args = parser.parse_args()

    with open(args.picture, "rb") as picture:
        expected = picture_cells(picture.read())
    with tempfile.TemporaryDirectory(prefix="logo2dat-dosbox.") as work:
        shutil.copyfile(args.program, os.path.join(work, PROGRAM))
        home = os.path.join(work, "home")
        os.mkdir(home)
        configuration = os.path.join(work, "dosbox.conf")
        with open(configuration, "w", encoding="ascii") as file:
            file.write(CONFIGURATION.format(work=work, program=PROGRAM, output=OUTPUT_FILE,
                                            status=STATUS_FILE))
        environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_DATA_HOME=os.path.join(home, ".local/share"),
                           XDG_CACHE_HOME=os.path.join(home, ".cache"),
                           SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        try:
            # In the work directory: DOSBox looks for keyboard layouts and its key map, and
            # puts its captures, where it runs.
            dosbox = subprocess.run([args.dosbox, "-conf", configuration], cwd=work,
                                    env=environment, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=args.timeout, preexec_fn=die_with_this_process)
        except subprocess.TimeoutExpired as timeout:
            said = (timeout.output or b"").decode(errors="replace")
            print(f"DOSBox did not finish in {args.timeout:g} s (the program waits for a key, or"
                  f" hangs); it said:\n{said}")
            return 1
        said = dosbox.stdout.decode(errors="replace")
        if dosbox.returncode != 0:
            print(f"DOSBox failed with exit status {dosbox.returncode}; it said:\n{said}")
            return 1
        status = read_dos_file(work, STATUS_FILE)
        output = (read_dos_file(work, OUTPUT_FILE) or b"").decode("cp437")
        screen = read_dos_file(work, SCREEN_FILE)

    if status is None:
        print(f"{PROGRAM} never returned to DOS; DOSBox said:\n{said}")
        return 1
    if status.strip() != b"exit 0":
        print(f"{PROGRAM} failed ({status.strip().decode(errors='replace')}): {output.strip()}")
        return 1
    if screen is None:
        print(f"{PROGRAM} exited with 0 but wrote no {SCREEN_FILE}")
        return 1
    if len(screen) != ROWS * 2 * COLUMNS:
        print(f"{SCREEN_FILE} has {len(screen)} bytes, not {ROWS * 2 * COLUMNS}")
        return 1
    rows = [screen[row * 2 * COLUMNS:(row + 1) * 2 * COLUMNS] for row in range(ROWS)]
    if report(rows, expected):
        return 1
    print(f"all {ROWS * COLUMNS} cells on the screen in DOSBox as the picture says")
    return 0


if __name__ == "__main__":
    sys.exit(main())
