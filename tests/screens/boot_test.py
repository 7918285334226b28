#!/usr/bin/env python3
"""Boots the example floppy image in qemu, headless, waits until the boot sector reports
that it has drawn the logo, reads the text screen back through qemu's monitor (QMP) and
compares all 400 cells with the cells the picture stands for. Saves a PNG screenshot.

    boot_test.py --qemu qemu-system-i386 --image logo-boot.img --picture logo.txt \
                 --screenshot screen.png
"""

import argparse
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree for the import below
from text_screen import (  # noqa: E402
    COLUMNS, ROWS, SCREEN_ROW, die_with_this_process, picture_cells, report)

STATUS_ADDRESS = 0x500  # where the boot sector writes its status
DRAWN, FAILED = b"LOGO", b"FAIL"
SCREEN_ADDRESS = 0xB8000


class Monitor:
    """A QMP connection that runs human monitor commands."""

    def __init__(self, path, deadline):
        while True:
            try:
                self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.socket.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self.socket.close()
                if time.monotonic() > deadline:
                    raise TimeoutError("qemu's monitor did not come up")
                time.sleep(0.05)
        self.replies = self.socket.makefile("r", encoding="utf-8")
        self._reply()  # the greeting
        self._execute("qmp_capabilities")

    def _reply(self):
        while True:
            line = self.replies.readline()
            if not line:
                raise ConnectionError("qemu closed its monitor")
            message = json.loads(line)
            if "event" not in message:
                return message

    def _execute(self, command, **arguments):
        request = {"execute": command, "arguments": arguments} if arguments else {"execute": command}
        self.socket.sendall(json.dumps(request).encode() + b"\n")
        reply = self._reply()
        if "error" in reply:
            raise RuntimeError(f"{command}: {reply['error']}")
        return reply["return"]

    def run(self, command_line):
        return self._execute("human-monitor-command", **{"command-line": command_line})

    def memory(self, address, count):
        text = self.run(f"xp /{count}xb {address:#x}")
        values = [int(value, 16) for value in re.findall(r"0x([0-9a-f]{2})\b", text)]
        if len(values) != count:
            raise RuntimeError(f"unexpected memory dump: {text!r}")
        return bytes(values)

    def quit(self):
        self.socket.sendall(b'{"execute": "quit"}\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qemu", default="qemu-system-i386")
    parser.add_argument("--image", required=True)
    parser.add_argument("--picture", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--timeout", type=float, default=120,
                        help="seconds until a boot that never finishes counts as failed")
    args = parser.parse_args()

    with open(args.picture, "rb") as picture:
        expected = picture_cells(picture.read())
    deadline = time.monotonic() + args.timeout
    with tempfile.TemporaryDirectory() as scratch:
        monitor_path = os.path.join(scratch, "qmp")
        qemu = subprocess.Popen(
            [args.qemu, "-nodefaults", "-machine", "pc", "-vga", "std", "-display", "none",
             "-drive", f"format=raw,file={args.image},if=floppy,readonly=on",
             "-boot", "a", "-no-reboot", "-qmp", f"unix:{monitor_path},server=on,wait=off"],
            stdin=subprocess.DEVNULL, preexec_fn=die_with_this_process)
        try:
            monitor = Monitor(monitor_path, deadline)
            while (status := monitor.memory(STATUS_ADDRESS, 4)) not in (DRAWN, FAILED):
                if time.monotonic() > deadline or qemu.poll() is not None:
                    raise TimeoutError(f"the boot sector never finished (status {status!r})")
                time.sleep(0.05)
            if status == FAILED:
                raise RuntimeError("the boot sector could not load the logo from the floppy")
            screen = [monitor.memory(SCREEN_ADDRESS + row * SCREEN_ROW, 2 * COLUMNS)
                      for row in range(ROWS)]
            monitor.run(f"screendump {os.path.abspath(args.screenshot)} -f png")
            monitor.quit()
            qemu.wait(timeout=10)
        finally:
            if qemu.poll() is None:
                qemu.kill()
                qemu.wait()

    if report(screen, expected):
        return 1
    print(f"all {ROWS * COLUMNS} cells on the screen as the picture says; screenshot: "
          f"{args.screenshot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
