#!/usr/bin/env bash
# Measures logo2dat against the targets of its lean release build, every row in one run, side
# by side with programs built or run here, and prints one table. Not a test: nothing here
# passes or fails on the clock; the table says where the tool stands and the target beside it.
#
#   bench/run.sh [LINUX_BINARY [WINDOWS_EXE]]
#
# Defaults: build/release/logo2dat and build/release/windows-x86/logo2dat.exe in this
# repository. A missing exe only blanks its size row.
#
# The comparisons, built into the temporary directory with the host compilers:
#   bench/straightforward_baseline.cpp  the job written the obvious way (iostreams, getline),
#                                       g++ -O2, linked against the shared C++ runtime;
#   bench/system_call_floor.c           the same system calls and nothing else, gcc -O2 -static;
# and, on the large inputs, `dd bs=64k` (a plain read loop) and `wc -l`.
#
# Times are medians of hyperfine runs (-N, no shell; warmups first), pooled over rounds that
# alternate the order of the commands; every file is in the page cache. Peak memory is GNU
# time's %M, the maximum over the runs. A logo2dat run that takes longer than TIME_LIMIT is
# stopped and shown as timed out, so a slow build costs seconds, not an hour.
#
# Needs: hyperfine, GNU time (/usr/bin/time), python3, timeout, g++, gcc and static glibc
# (libc6-dev), readelf and strip (binutils); for an unstripped exe, i686-w64-mingw32-strip.
# Disk: 2792 MiB (2.7 GiB) in ${TMPDIR:-/tmp} at CR_MIB=256 (1 GiB + 1000 MiB + 3 x CR_MIB MiB
# of generated inputs), removed on exit, and as much free memory to keep them in the page cache.
# Run time: about a minute and a half on a 15-core x86-64 machine, TIME_LIMIT of it for each
# input that logo2dat times out on.
#
# Settings (environment): TIME_LIMIT seconds per logo2dat run (default 10); CR_MIB, the size
# of each CR-heavy first line in MiB (default 256: a reader that is quadratic in the CRs of a
# line takes minutes there, a linear one a fraction of a second).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/release/logo2dat}
exe=${2:-$root/build/release/windows-x86/logo2dat.exe}
time_limit=${TIME_LIMIT:-10}
cr_mib=${CR_MIB:-256}
started=$SECONDS

die() {
    echo "bench: $*" >&2
    exit 1
}

[ -x "$tool" ] || die "$tool: no such executable (build the release binary, or name one)"
tool=$(realpath "$tool")
if [ -e "$exe" ]; then exe=$(realpath "$exe"); fi
[ -x /usr/bin/time ] || die "/usr/bin/time: missing (apt-get install time)"
for command in hyperfine python3 timeout g++ gcc readelf strip; do
    command -v "$command" >/dev/null || die "$command: missing from PATH"
done
[[ $time_limit =~ ^[1-9][0-9]*$ ]] || die "TIME_LIMIT=$time_limit: not a whole number of seconds"
[[ $cr_mib =~ ^[1-9][0-9]*$ ]] || die "CR_MIB=$cr_mib: not a whole number of MiB"

work=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-bench.XXXXXX") || die "cannot make a temporary directory"
trap 'rm -rf "$work"' EXIT

# Inputs: a directory each, holding logo.txt.
mib=$((1 << 20))
short_lines=$((9 * 41))  # nine lines of forty bytes after a long first line
needed=$(((1 << 30) + 10 * (100 * mib + 1) + 3 * cr_mib * mib + 4 * short_lines))
available=$(df --output=avail -B1 "$work" | tail -n 1 | tr -d ' ') ||
    die "$work: cannot read its free space"
[ "$available" -gt $((needed + 64 * mib)) ] ||
    die "$work: $((needed / mib)) MiB needed for the inputs, $((available / mib)) MiB free"

echo "bench: building the comparisons" >&2
g++ -O2 -Wall -Wextra -o "$work/baseline" "$root/bench/straightforward_baseline.cpp" ||
    die "bench/straightforward_baseline.cpp: does not build"
gcc -O2 -static -Wall -Wextra -o "$work/floor" "$root/bench/system_call_floor.c" ||
    die "bench/system_call_floor.c: does not build (static glibc: apt-get install libc6-dev)"

# first_line KIND BYTES: writes a line of BYTES bytes without its LF. KIND is x (only 'x'), cr
# (only CR), x-cr ('x' and CR alternating) or random (seeded random bytes without LF and
# without Ctrl-Z: the first Ctrl-Z ends the picture, and with it all the reading).
first_line() {
    python3 - "$1" "$2" <<'EOF'
import random
import sys

kind, size = sys.argv[1], int(sys.argv[2])
out = sys.stdout.buffer
chunk = 1 << 20
if kind == "random":
    source = random.Random(8)
    while size > 0:
        block = source.randbytes(chunk).translate(None, b"\n\x1a")[:size]
        out.write(block)
        size -= len(block)
else:
    pattern = {"x": b"x", "cr": b"\r", "x-cr": b"x\r"}[kind]
    block = pattern * (chunk // len(pattern))
    while size > 0:
        out.write(block[:size])
        size -= min(size, len(block))
EOF
}

# long_first_line DIR KIND BYTES: DIR/logo.txt, a long first line, then nine short ones.
long_first_line() {
    mkdir "$1"
    {
        first_line "$2" "$3" || die "$1/logo.txt: cannot write its first line"
        printf '\n'
        for _ in 1 2 3 4 5 6 7 8 9; do printf '%s\n' "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"; done
    } >"$1/logo.txt" || die "$1/logo.txt: cannot write it"
}

echo "bench: writing the inputs ($((needed / mib)) MiB)" >&2
mkdir "$work/picture"
cp "$root/examples/logo.txt" "$work/picture/logo.txt" || die "examples/logo.txt: cannot copy it"
long_first_line "$work/long-line" x $((1 << 30))
mkdir "$work/ten-lines"
for _ in 1 2 3 4 5 6 7 8 9 10; do
    first_line x $((100 * mib)) || die "$work/ten-lines/logo.txt: cannot write a line"
    printf '\n'
done >"$work/ten-lines/logo.txt" || die "$work/ten-lines/logo.txt: cannot write it"
long_first_line "$work/cr" cr $((cr_mib * mib))
long_first_line "$work/x-cr" x-cr $((cr_mib * mib))
long_first_line "$work/random" random $((cr_mib * mib))

# Numbers with a fraction, in awk.
less_than() {  # less_than A B: whether A < B
    awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'
}
duration() {  # duration SECONDS
    awk -v s="$1" 'BEGIN { if (s < 1) printf "%.2f ms\n", s * 1000; else printf "%.2f s\n", s }'
}
ratio() {  # ratio A B: A / B
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx\n", a / b }'
}
kib() {  # kib BYTES
    awk -v n="$1" 'BEGIN { printf "%.1f KiB\n", n / 1024 }'
}

# sample DIR CMD...: one run of CMD in DIR under GNU time, stopped after the time limit.
# Sets sample_seconds, sample_kib, sample_timed_out (GNU time ignores the SIGINT that stops
# the command, so the peak of a stopped run is still known).
sample() {
    local dir=$1 status=0 report
    shift
    rm -f "$work/sample"
    (cd "$dir" && exec timeout -s INT -k 5 "$time_limit" \
        /usr/bin/time -f '%e %M' -o "$work/sample" "$@" >/dev/null 2>"$work/sample.err") ||
        status=$?
    if [ "$status" = 124 ]; then
        sample_timed_out=1
    elif [ "$status" = 0 ]; then
        sample_timed_out=0
    elif [ "$status" = 137 ]; then
        die "$dir: '$*' outlived the time limit and had to be killed"
    else
        cat "$work/sample.err" >&2
        die "$dir: '$*' failed (status $status; its standard error is above)"
    fi
    report=$(tail -n 1 "$work/sample") || die "$work/sample: GNU time wrote no report"
    read -r sample_seconds sample_kib <<<"$report"
}

# profile DIR CMD...: up to three samples of CMD; sets peak_kib (their maximum), slowest
# (seconds) and timed_out.
profile() {
    local dir=$1
    shift
    peak_kib=0 slowest=0 timed_out=0
    for _ in 1 2 3; do
        sample "$dir" "$@"
        if [ "$sample_kib" -gt "$peak_kib" ]; then peak_kib=$sample_kib; fi
        if less_than "$slowest" "$sample_seconds"; then slowest=$sample_seconds; fi
        timed_out=$sample_timed_out
        if [ "$timed_out" = 1 ]; then break; fi
    done
}

# medians DIR SLOWEST NAME CMD [NAME CMD...]: times each command in DIR with hyperfine and
# sets median[NAME] (seconds). SLOWEST, the longest sampled run, sets how many runs it takes.
declare -A median
medians() {
    local dir=$1 slowest=$2 rounds warmup runs round
    shift 2
    if less_than "$slowest" 0.05; then
        rounds=6 warmup=10 runs=100
    elif less_than "$slowest" 1; then
        rounds=3 warmup=1 runs=3
    else
        rounds=1 warmup=0 runs=3
    fi
    local forward=("$@") backward=() i
    for ((i = $# - 2; i >= 0; i -= 2)); do backward+=("${forward[i]}" "${forward[i + 1]}"); done
    for ((round = 1; round <= rounds; round++)); do
        local order=("${forward[@]}") args=()
        if [ $((round % 2)) = 0 ]; then order=("${backward[@]}"); fi
        for ((i = 0; i < ${#order[@]}; i += 2)); do args+=(-n "${order[i]}" "${order[i + 1]}"); done
        (cd "$dir" && hyperfine -N --style basic --warmup "$warmup" --runs "$runs" \
            --export-json "$work/round-$round.json" "${args[@]}") >"$work/hyperfine.log" 2>&1 ||
            { cat "$work/hyperfine.log" >&2; die "$dir: hyperfine failed (its output is above)"; }
    done
    local name value
    for ((i = 0; i < $#; i += 2)); do unset "median[${forward[i]}]"; done
    while read -r name value; do
        median[$name]=$value
    done < <(python3 - "$work"/round-*.json <<'EOF'
import json
import statistics
import sys

times = {}
for path in sys.argv[1:]:
    with open(path) as report:
        for result in json.load(report)["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
for name, values in times.items():
    print(name, statistics.median(values))
EOF
    )
    rm -f "$work"/round-*.json
    for ((i = 0; i < $#; i += 2)); do
        [ -n "${median[${forward[i]}]:-}" ] || die "$dir: no median for ${forward[i]} in hyperfine's report"
    done
}

rows=()   # measure, measured, comparison, ratio, target, separated by $separator
notes=()
separator=$'\x1f'  # not white space, so that read keeps empty cells
row() {
    local IFS=$separator
    rows+=("$*")
}

# time_row INPUT LABEL TARGET COMPARISON_NAME COMPARISON_CMD: logo2dat against one comparison
# on one input, and the peak memory of both.
declare -A tool_kib tool_kib_note other_kib other_name
time_row() {
    local input=$1 label=$2 target=$3 name=$4 command=$5 dir=$work/$1
    echo "bench: $label" >&2
    cat "$dir/logo.txt" >/dev/null || die "$dir/logo.txt: cannot read it"
    profile "$dir" "$tool"
    local tool_slowest=$slowest tool_timed_out=$timed_out
    tool_kib[$input]=$peak_kib tool_kib_note[$input]=""
    if [ "$tool_timed_out" = 1 ]; then tool_kib_note[$input]=" (partial: timed out)"; fi
    # shellcheck disable=SC2086 # the comparison's words are meant to be split
    profile "$dir" $command
    other_kib[$input]=$peak_kib other_name[$input]=$name
    local slowest_run=$slowest
    if [ "$tool_timed_out" = 1 ]; then
        medians "$dir" "$slowest_run" "$name" "$command"
        row "$label" "> $time_limit s (timed out)" "$(duration "${median[$name]}") ($name)" \
            "> $(ratio "$time_limit" "${median[$name]}")" "$target"
    else
        if less_than "$slowest_run" "$tool_slowest"; then slowest_run=$tool_slowest; fi
        medians "$dir" "$slowest_run" logo2dat "$(printf '%q' "$tool")" "$name" "$command"
        row "$label" "$(duration "${median[logo2dat]}")" "$(duration "${median[$name]}") ($name)" \
            "$(ratio "${median[logo2dat]}" "${median[$name]}")" "$target"
    fi
}

# size_row LABEL TARGET FILE STRIP STATIC: the file's size, stripped (a stripped copy is measured
# when it is not), and for an ELF file whether it is static.
size_row() {
    local label=$1 target=$2 file=$3 strip=$4 static=$5 size stripped kind=""
    if [ ! -f "$file" ]; then
        row "$label" "-" "" "" "$target"
        notes+=("$label: $file does not exist; the row is left blank.")
        return
    fi
    size=$(stat -c %s "$file") || die "$file: cannot read its size"
    if command -v "$strip" >/dev/null; then
        cp "$file" "$work/stripped" || die "$work/stripped: cannot copy $file there"
        "$strip" "$work/stripped" || die "$file: $strip cannot strip a copy of it"
        stripped=$(stat -c %s "$work/stripped") || die "$work/stripped: cannot read its size"
        rm -f "$work/stripped"
        if [ "$stripped" -lt "$size" ]; then
            notes+=("$label: $file is not stripped ($(kib "$size")); the size is that of a copy stripped with $strip.")
            size=$stripped
        fi
    else
        notes+=("$label: $strip is missing, so $file was measured as it is, stripped or not.")
    fi
    if [ "$static" = 1 ]; then
        local headers needs
        headers=$(readelf -lW "$file") || die "$file: readelf cannot read its program headers"
        needs=$(readelf -dW "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd ' ') ||
            die "$file: readelf cannot read its dynamic section"
        if grep -q INTERP <<<"$headers" || [ -n "$needs" ]; then
            kind=", dynamic"
            notes+=("$label: $file is dynamically linked (needs: ${needs:-an interpreter}).")
        else
            kind=", static"
        fi
    fi
    row "$label" "$(kib "$size")$kind" "" "" "$target"
}

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
machine="$(date -u '+%Y-%m-%d %H:%M UTC'): $(uname -sr) $(uname -m), $(nproc) cores (nproc), ${cpu:-unknown CPU}; inputs on $(df --output=fstype "$work" | tail -n 1)"

echo "bench: example picture" >&2
dir=$work/picture
profile "$dir" "$tool"
[ "$timed_out" = 0 ] || die "$tool: the example picture took over $time_limit s"
tool_kib[picture]=$peak_kib tool_kib_note[picture]=""
picture_slowest=$slowest
profile "$dir" "$work/baseline"
other_kib[picture]=$peak_kib other_name[picture]=baseline
profile "$dir" "$work/floor"
medians "$dir" "$picture_slowest" logo2dat "$(printf '%q' "$tool")" \
    baseline "$(printf '%q' "$work/baseline")" floor "$(printf '%q' "$work/floor")"
row "example picture, whole process: logo2dat / baseline" "$(duration "${median[logo2dat]}")" \
    "$(duration "${median[baseline]}") (baseline)" "$(ratio "${median[logo2dat]}" "${median[baseline]}")" \
    "<= 0.65x"
row "  for reference: floor (minimal C) / baseline" "$(duration "${median[floor]}") (floor)" \
    "$(duration "${median[baseline]}") (baseline)" "$(ratio "${median[floor]}" "${median[baseline]}")" "-"

size_row "Windows exe, stripped" "<= 256 KiB" "$exe" i686-w64-mingw32-strip 0
size_row "Linux binary, stripped, static" "<= 1 MiB, static" "$tool" strip 1

time_row long-line "1 GiB first line, nine short: logo2dat / dd" "<= 1.3x" "dd" \
    "dd if=logo.txt of=/dev/null bs=64k"
time_row ten-lines "ten lines of 100 MiB: logo2dat / wc -l" "(reference)" "wc" "wc -l logo.txt"
time_row cr "$cr_mib MiB first line of CRs: logo2dat / wc -l" "<= 1.5x" "wc" "wc -l logo.txt"
time_row x-cr "$cr_mib MiB first line of x and CR in turn: logo2dat / wc -l" "<= 1.5x" "wc" "wc -l logo.txt"
time_row random "$cr_mib MiB first line of random bytes: logo2dat / wc -l" "<= 1.5x" "wc" \
    "wc -l logo.txt"

declare -A input_label=(
    [picture]="example picture" [long-line]="1 GiB first line" [ten-lines]="ten lines of 100 MiB"
    [cr]="$cr_mib MiB of CRs" [x-cr]="$cr_mib MiB of x and CR" [random]="$cr_mib MiB of random bytes"
)
worst=picture
for input in picture long-line ten-lines cr x-cr random; do
    row "peak memory: ${input_label[$input]}" "${tool_kib[$input]} KiB${tool_kib_note[$input]}" \
        "${other_kib[$input]} KiB (${other_name[$input]})" "" "< 4 MiB"
    if [ "${tool_kib[$input]}" -gt "${tool_kib[$worst]}" ]; then worst=$input; fi
done
row "peak memory: every input, the most" "${tool_kib[$worst]} KiB (${input_label[$worst]})" "" "" \
    "< 4 MiB"

# The table, each column as wide as its widest cell.
header="measure${separator}measured${separator}comparison${separator}ratio${separator}target"
widths=(0 0 0 0 0)
for line in "$header" "${rows[@]}"; do
    IFS=$separator read -r -a cells <<<"$line"
    for i in 0 1 2 3 4; do
        cell=${cells[i]:-}
        if [ "${#cell}" -gt "${widths[i]}" ]; then widths[i]=${#cell}; fi
    done
done
echo "# $machine"
echo "# logo2dat: $tool"
echo "# exe: $exe"
for line in "$header" "${rows[@]}"; do
    IFS=$separator read -r -a cells <<<"$line"
    printf "%-${widths[0]}s  %-${widths[1]}s  %-${widths[2]}s  %${widths[3]}s  %s\n" \
        "${cells[0]}" "${cells[1]:-}" "${cells[2]:-}" "${cells[3]:-}" "${cells[4]:-}"
done
for note in "${notes[@]}"; do echo "note: $note"; done
echo "note: baseline = bench/straightforward_baseline.cpp (g++ -O2, shared C++ runtime);" \
    "floor = bench/system_call_floor.c (gcc -O2 -static); times are medians, memory is the most of up to three runs."
echo "# took $((SECONDS - started)) s; inputs $((needed / mib)) MiB in ${TMPDIR:-/tmp}"
