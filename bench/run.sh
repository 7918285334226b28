#!/usr/bin/env bash
# Measures logo2dat against the targets of its lean release build, side by side with programs
# built or run here, and prints one table: times from hyperfine, peak memory from GNU time. Not
# a test: nothing here passes or fails on the clock; the table says where the tool stands and
# the target beside it.
#
#   bench/run.sh [BUILD_DIR]
#
# BUILD_DIR is the release build (default: build/release in this repository), whose
# release-programs.txt lists the program of each release target: the native one is timed, and
# every one's size is shown (start-up under an emulator says nothing of a real machine). A
# program not built only blanks its size row.
#
# The comparisons, built into the temporary directory with the host compilers:
#   bench/straightforward_baseline.cpp  the job written the obvious way (iostreams, getline),
#                                       g++ -O2, linked against the shared C++ runtime;
#   bench/system_call_floor.c           the same system calls and nothing else, gcc -O2 -static;
#   bench/exit_only.c                   a program that only exits, gcc -O2 -static;
# and, on the large inputs, `dd bs=64k` (a plain read loop) and `wc -l`. The example picture
# is timed twice: beside the large inputs in ${TMPDIR:-/tmp}, where the flush of logo.dat
# reaches the disk, and in a directory under /dev/shm (tmpfs), where it costs nothing and
# start-up is all that is left.
#
# Each set of commands runs in one directory. First every command runs three times under GNU
# time (its %M, the peak memory: the most of the runs), each run stopped after TIME_LIMIT
# seconds; this also puts the input in the page cache. A command stopped there is shown as
# timed out and not timed further, so a slow build costs seconds, not an hour. Then hyperfine
# -N (no shell) times the others in two rounds, the second in the opposite order, so that the
# drift of a shared machine falls on both sides; a time is the median of both rounds' runs.
# bench/table.py reads hyperfine's JSON and prints the table.
#
# Needs: hyperfine, GNU time (/usr/bin/time), python3, timeout, g++, gcc and static glibc
# (libc6-dev).
# Disk: 2792 MiB (2.7 GiB) in ${TMPDIR:-/tmp} at CR_MIB=256 (1 GiB + 1000 MiB + 3 x CR_MIB MiB
# of generated inputs), removed on exit, and as much free memory to keep them in the page cache.
# Run time: about 100 s on a 15-core x86-64 machine (hyperfine gives each command about three
# seconds a round), more for a build that is slow on the large inputs.
#
# Settings (environment): TIME_LIMIT seconds per run (default 10); CR_MIB, the size of each
# CR-heavy first line in MiB (default 256: a reader that is quadratic in the CRs of a line
# takes minutes there, a linear one a fraction of a second).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
programs=$build/release-programs.txt
time_limit=${TIME_LIMIT:-10}
cr_mib=${CR_MIB:-256}
started=$SECONDS

die() {
    echo "bench: $*" >&2
    exit 1
}

[ -f "$programs" ] ||
    die "$programs: missing (cmake --preset release && cmake --build --preset release)"
tool=$(awk '$2 == "native" && $3 == "tarball" { print $4; exit }' "$programs")
[ -x "$tool" ] || die "${tool:-the native program}: no such executable (build the release)"
[ -x /usr/bin/time ] || die "/usr/bin/time: missing (apt-get install time)"
for command in hyperfine python3 timeout g++ gcc; do
    command -v "$command" >/dev/null || die "$command: missing from PATH"
done
[[ $time_limit =~ ^[1-9][0-9]*$ ]] || die "TIME_LIMIT=$time_limit: not a whole number of seconds"
[[ $cr_mib =~ ^[1-9][0-9]*$ ]] || die "CR_MIB=$cr_mib: not a whole number of MiB"

work=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-bench.XXXXXX") || die "cannot make a temporary directory"
trap 'rm -rf "$work" "${tmpfs:-}"' EXIT
tmpfs=$(mktemp -d /dev/shm/logo2dat-bench.XXXXXX) || die "cannot make a directory in /dev/shm"
[ "$(df --output=fstype "$tmpfs" | tail -n 1)" = tmpfs ] || die "$tmpfs: not on tmpfs"

mib=$((1 << 20))
tail_bytes=$((1 + 9 * 41))  # the LF after a long first line, and nine short lines
needed=$(((1 << 30) + 10 * (100 * mib + 1) + 3 * cr_mib * mib + 4 * tail_bytes))
available=$(df --output=avail -B1 "$work" | tail -n 1 | tr -d ' ') ||
    die "$work: cannot read its free space"
[ "$available" -gt $((needed + 64 * mib)) ] ||
    die "$work: $((needed / mib)) MiB needed for the inputs, $((available / mib)) MiB free"

echo "bench: building the comparisons" >&2
g++ -O2 -Wall -Wextra -o "$work/baseline" "$root/bench/straightforward_baseline.cpp" ||
    die "bench/straightforward_baseline.cpp: does not build"
for program in system_call_floor exit_only; do
    gcc -O2 -static -Wall -Wextra -o "$work/$program" "$root/bench/$program.c" ||
        die "bench/$program.c: does not build (static glibc: apt-get install libc6-dev)"
done

# Each input is a directory holding logo.txt: the example picture twice, and long first lines
# (only 'x'; only CR; 'x' and CR in turn; seeded random bytes without LF or Ctrl-Z, since the
# first Ctrl-Z ends the picture and all the reading) followed by nine short lines.
echo "bench: writing the inputs ($((needed / mib)) MiB)" >&2
mkdir "$work/picture"
for dir in "$work/picture" "$tmpfs"; do
    cp "$root/examples/logo.txt" "$dir/logo.txt" || die "examples/logo.txt: cannot copy it to $dir"
done
python3 - "$work" $((cr_mib * mib)) <<'EOF' || die "$work: cannot write the inputs"
import os
import random
import sys

work, cr = sys.argv[1], int(sys.argv[2])
inputs = {
    "long-line": [(b"x", 1 << 30)],
    "ten-lines": [(b"x", 100 << 20)] * 10,
    "cr": [(b"\r", cr)],
    "x-cr": [(b"x\r", cr)],
    "random": [(None, cr)],
}
for name, lines in inputs.items():
    os.mkdir(f"{work}/{name}")
    with open(f"{work}/{name}/logo.txt", "wb") as out:
        for pattern, size in lines:
            source = random.Random(8)
            while size > 0:
                if pattern is None:
                    block = source.randbytes(1 << 20).translate(None, b"\n\x1a")[:size]
                else:
                    block = (pattern * ((1 << 20) // len(pattern)))[:size]
                out.write(block)
                size -= len(block)
            out.write(b"\n")
        out.write((b"y" * 40 + b"\n") * (10 - len(lines)))
EOF

# measure SET DIR WARMUP NAME=COMMAND...: peak memory of each command in DIR (appended to
# $work/memory as "SET NAME KIB STATUS", STATUS 124 for a command stopped at the time limit),
# then the times of those not stopped, in $work/SET.1.json and SET.2.json. A COMMAND is split
# into words as hyperfine -N splits it, so a path in it is quoted with printf %q.
measure() {
    local set=$1 dir=$2 warmup=$3 spec words kept=() order round status
    shift 3
    echo "bench: $set" >&2
    for spec in "$@"; do
        eval "words=(${spec#*=})"
        rm -f "$work/kib"
        for _ in 1 2 3; do
            status=0
            (cd "$dir" && exec timeout -s INT -k 5 "$time_limit" /usr/bin/time -a -o "$work/kib" \
                -f %M "${words[@]}" >/dev/null 2>"$work/stderr") || status=$?
            if [ "$status" != 0 ] && [ "$status" != 124 ]; then
                cat "$work/stderr" >&2
                die "$dir: '${spec#*=}' failed (status $status; its standard error is above)"
            fi
            if [ "$status" = 124 ]; then break; fi
        done
        # GNU time also ignores the SIGINT that stops the command, so a stopped run's peak is known.
        echo "$set ${spec%%=*} $(grep -E '^[0-9]+$' "$work/kib" | sort -n | tail -n 1) $status" \
            >>"$work/memory"
        if [ "$status" = 0 ]; then kept+=("$spec"); fi
    done
    order=("${kept[@]}")
    for round in 1 2; do
        local args=() i
        for spec in "${order[@]}"; do args+=(-n "${spec%%=*}" "${spec#*=}"); done
        if [ ${#args[@]} = 0 ]; then return; fi
        (cd "$dir" && hyperfine -N --style basic --warmup "$warmup" --min-runs 3 \
            --export-json "$work/$set.$round.json" "${args[@]}") >"$work/hyperfine.log" 2>&1 ||
            { cat "$work/hyperfine.log" >&2; die "$dir: hyperfine failed (its output is above)"; }
        order=()
        for ((i = ${#kept[@]} - 1; i >= 0; i--)); do order+=("${kept[i]}"); done
    done
}

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
machine="$(date -u '+%Y-%m-%d %H:%M UTC'): $(uname -sr) $(uname -m), $(nproc) cores (nproc), ${cpu:-unknown CPU}; inputs on $(df --output=fstype "$work" | tail -n 1)"

logo2dat=logo2dat=$(printf %q "$tool")
baseline=baseline=$(printf %q "$work/baseline")
measure picture "$work/picture" 20 "$logo2dat" "$baseline" floor="$(printf %q "$work/system_call_floor")"
measure tmpfs "$tmpfs" 20 "$logo2dat" "$baseline" exit-only="$(printf %q "$work/exit_only")"
measure long-line "$work/long-line" 1 "$logo2dat" "dd=dd if=logo.txt of=/dev/null bs=64k"
for input in ten-lines cr x-cr random; do
    measure "$input" "$work/$input" 1 "$logo2dat" "wc=wc -l logo.txt"
done

echo "# $machine"
echo "# logo2dat: $tool"
sed 's/^/# program: /' "$programs"
python3 "$root/bench/table.py" "$work" "$programs" "$time_limit" "$cr_mib" ||
    die "bench/table.py: cannot make the table"
echo "# took $((SECONDS - started)) s; inputs $((needed / mib)) MiB in ${TMPDIR:-/tmp}, the example picture also in /dev/shm"
