#!/usr/bin/env python3
"""Runs the documented recipes as a new user does, one after another, in a copy of the source:
the README's first command (the example build, and the install into ~/.local), its "Using it",
the headless DOSBox run of docs/testing.md, and the README's uninstall of what `cmake --install`
put in. Each recipe is an `sh` block taken from the document that holds it (any of DOCUMENTS),
so that a recipe that stops working, or that no document holds any more, fails here.

    readme_recipes_test.py --source <source dir> --cmake cmake --dosbox dosbox

Each block runs in a shell of its own from the top of the copy, as the documents say, with HOME
in a scratch directory: ~/.local and ~/my-os land there, and DOSBox writes its configuration
there. The blocks after the install run after the README's `export PATH=...` line.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap

DOCUMENTS = ("README.md", "docs/testing.md")  # those that hold the recipes, in the source
REPORT = "Line length: 40"  # each row of examples/logo.txt is forty bytes
TIMEOUT = 200  # seconds until a recipe that never finishes counts as failed


class RecipeFailed(Exception):
    pass


def sh_blocks(document, text):
    """Each ```sh block of a document, as (the document, the heading it is under, its text)."""
    blocks, heading, block = [], "", None
    for line in text.splitlines():
        if block is not None:
            if line.strip().startswith("```"):
                blocks.append((document, heading, textwrap.dedent("\n".join(block) + "\n")))
                block = None
            else:
                block.append(line)
        elif line.strip().startswith("```sh"):  # indented in a list item
            block = []
        elif line.startswith("#"):
            heading = line.lstrip("#").strip()
    return blocks


def recipe(blocks, what, holding=None, under=None):
    """The one block of all the documents that holds the text given, or the first one under
    the heading given."""
    if under is not None:
        found = [text for _, heading, text in blocks if heading == under][:1]
    else:
        found = [text for _, _, text in blocks if holding in text]
    if len(found) != 1:
        where = f"under the heading {under!r}" if under else f"holding {holding!r}"
        raise RecipeFailed(f"{' and '.join(DOCUMENTS)} have {len(found)} sh blocks {where},"
                           f" not one ({what})")
    return found[0]


def run(what, script, cwd, environment, must_fail=False):
    """Runs the script in a shell that stops at the first failing command; what it printed.
    It must exit with 0, or with must_fail, with another status."""
    shell = subprocess.Popen(["sh", "-e", "-c", script], cwd=cwd, env=environment,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, start_new_session=True)
    try:
        output, _ = shell.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        # The whole group: DOSBox, say, is the shell's child and would hold the pipe open.
        os.killpg(shell.pid, signal.SIGKILL)
        output, _ = shell.communicate()
        raise RecipeFailed(f"{what} did not finish in {TIMEOUT} s; it printed:\n"
                           f"{output.decode(errors='replace')}")
    finally:
        try:
            os.killpg(shell.pid, signal.SIGKILL)  # anything it left running
        except ProcessLookupError:
            pass
    output = output.decode(errors="replace")
    if (shell.returncode != 0) != must_fail:
        raise RecipeFailed(f"{what} exited with {shell.returncode}:\n{script}\n"
                           f"It printed:\n{output}")
    return output


def read(path):
    with open(path, "rb") as file:
        return file.read()


def files_under(top, leaving_out=()):
    """Every file below top, as a path relative to it, but for the top's subdirectories
    named in leaving_out."""
    found = set()
    for directory, subdirectories, files in os.walk(top):
        relative = os.path.relpath(directory, top)
        if relative == ".":
            subdirectories[:] = [name for name in subdirectories if name not in leaving_out]
        found.update(os.path.normpath(os.path.join(relative, name)) for name in files)
    return found


def check_first_command(output, clone):
    """The example picture's ten reports, once, and then where each file is: at the end, after
    the build's own lines, which the examples' quiet conversions add none to."""
    lines = output.splitlines()
    reports = [number for number, line in enumerate(lines) if line.startswith("Line length:")]
    if len(reports) != 10 or any(lines[number] != REPORT for number in reports):
        raise RecipeFailed(f"the first command printed {len(reports)} line reports, not ten of"
                           f" {REPORT!r}:\n{output}")
    first = reports[0]
    made = os.path.join(clone, "build", "example")
    expected = [REPORT] * 10 + [f"Wrote {os.path.join(made, path)}" for path in (
        "example/logo.dat", "examples/boot/logo-boot.img", "examples/dos/logo.com",
        "examples/dos/logodump.com")]
    got = lines[first:first + len(expected)]
    after = lines[first + len(expected):]
    # Only the build tool's progress may follow, such as make's "[100%] Built target example".
    if got != expected or any(line and not line.startswith("[") for line in after):
        raise RecipeFailed("the first command did not end with the reports and the files:\n"
                           + "\n".join(expected) + f"\nIt printed:\n{output}")


def steps(args, blocks, work):
    first_command = recipe(blocks, "the first command and the install",
                           holding="--preset example")
    on_path = recipe(blocks, "~/.local/bin on PATH", holding="export PATH=")
    using_it = recipe(blocks, "the example of Using it", under="Using it")
    headless = recipe(blocks, "the headless DOSBox run", holding="SDL_VIDEODRIVER=dummy dosbox")
    uninstall = recipe(blocks, "the uninstall of cmake --install", holding="install_manifest.txt")

    # The source as a clone has it: without git's files and without any build.
    clone = os.path.join(work, "logo2dat")
    source = os.path.realpath(args.source)
    shutil.copytree(source, clone, symlinks=True,
                    ignore=lambda directory, names: [".git", "build"]
                    if os.path.realpath(directory) == source else [])
    home = os.path.join(work, "home")
    os.mkdir(home)
    # Nothing but the recipes writes into ~/.local, which the uninstall must leave empty.
    environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       XDG_DATA_HOME=os.path.join(home, ".data"),
                       XDG_CACHE_HOME=os.path.join(home, ".cache"), SDL_AUDIODRIVER="dummy")
    environment.pop("DESTDIR", None)  # cmake --install would put everything under it
    # A new user's shell is no make's child: under make (dh_auto_test, say), MAKELEVEL would
    # have the example build's make print "Entering directory" lines among the reports.
    for variable in ("MAKELEVEL", "MAKEFLAGS", "MFLAGS", "MAKEOVERRIDES"):
        environment.pop(variable, None)
    tools = [os.path.dirname(os.path.abspath(tool)) for tool in (args.cmake, args.dosbox)]
    environment["PATH"] = os.pathsep.join(tools + [environment.get("PATH", "")])
    clone_files = files_under(clone)

    # The block's first line is the first command; its second installs into ~/.local.
    example, install = first_command.split("\n", 1)
    check_first_command(run("the first command", example, clone, environment), clone)
    output = run("the install", install, clone, environment)
    installed = os.path.join(home, ".local/bin/logo2dat")
    if not os.access(installed, os.X_OK):
        raise RecipeFailed(f"the install put no {installed}:\n{output}")

    output = run("Using it", on_path + using_it, clone, environment)
    reports = [line for line in output.splitlines() if line.startswith("Line length:")]
    if reports != [REPORT] * 10:
        raise RecipeFailed(f"Using it: not ten {REPORT!r}:\n{output}")
    converted = [os.path.join(directory, "logo.dat")
                 for directory, _, files in os.walk(home) if "logo.dat" in files]
    if len(converted) != 1 or read(converted[0]) != read(
            os.path.join(clone, "build/example/example/logo.dat")):
        raise RecipeFailed(f"Using it: not one logo.dat in the home directory, the example's:"
                           f" {converted}")

    output = run("the headless DOSBox run", on_path + headless, clone, environment)
    if output.splitlines()[-1:] != ["same"]:
        raise RecipeFailed(f"the headless DOSBox run did not end with 'same':\n{output}")
    # Without the program, as a build without nasm leaves it, DOSBox would wait for ever.
    os.remove(os.path.join(clone, "build/example/examples/dos/logodump.com"))
    output = run("the headless DOSBox run without logodump.com", on_path + headless, clone,
                 environment, must_fail=True)
    if "logodump.com" not in output or "same" in output.splitlines():
        raise RecipeFailed(f"the headless DOSBox run without logodump.com did not say so:\n"
                           f"{output}")

    output = run("the uninstall", on_path + uninstall, clone, environment)
    left = files_under(os.path.join(home, ".local"))
    if left:
        raise RecipeFailed(f"the uninstall left in ~/.local: {sorted(left)}\n{output}")

    strays = files_under(clone, leaving_out=("build",)) ^ clone_files
    if strays:
        raise RecipeFailed(f"the recipes left files in the clone, outside build/:"
                           f" {sorted(strays)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", required=True, help="the cmake of the recipes")
    parser.add_argument("--dosbox", required=True, help="the dosbox of the recipes")
    args = parser.parse_args()

    blocks = []
    for document in DOCUMENTS:
        with open(os.path.join(args.source, document), encoding="utf-8") as file:
            blocks += sh_blocks(document, file.read())
    with tempfile.TemporaryDirectory(prefix="logo2dat-readme.") as work:
        try:
            steps(args, blocks, work)
        except RecipeFailed as failure:
            print(failure)
            return 1
    print("every documented recipe worked after the one before")
    return 0


if __name__ == "__main__":
    sys.exit(main())
