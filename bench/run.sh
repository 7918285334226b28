#!/usr/bin/env bash
# Measures logo2dat beside `wc -l` on the same inputs: wall time (best of RUNS) and peak
# memory, and their ratios. Not a test: nothing here passes or fails on the clock.
#
#   bench/run.sh [path/to/logo2dat]    (default: build/default/logo2dat)
#
# Needs GNU time (/usr/bin/time, Debian package "time") and about 2.2 GB of space in
# ${TMPDIR:-/tmp}. Targets: peak memory under 8 MiB on every input; time within 1.5 times
# that of `wc -l` on the large ones.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$root/build/default/logo2dat}")
runs=${RUNS:-5}
[ -x "$tool" ] || { echo "bench: $tool: not built (cmake --workflow --preset test)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time: missing (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

repeat_byte() {  # repeat_byte BYTE COUNT: COUNT copies of BYTE
    head -c "$2" /dev/zero | tr '\0' "$1"
}

mkdir "$work/picture" "$work/long-line" "$work/ten-lines"
cp "$root/examples/logo.txt" "$work/picture/logo.txt"
{
    repeat_byte x $((1 << 30)); echo
    for _ in 1 2 3 4 5 6 7 8 9; do repeat_byte y 40; echo; done
} >"$work/long-line/logo.txt"
for _ in 1 2 3 4 5 6 7 8 9 10; do repeat_byte z $((100 << 20)); echo; done >"$work/ten-lines/logo.txt"

# measure DIR COMMAND...: prints "seconds peak_kib", best time of $runs runs in DIR.
measure() {
    local dir=$1 best="" peak=0 start end seconds kib
    shift
    for _ in $(seq "$runs"); do
        start=$(date +%s.%N)
        (cd "$dir" && /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null)
        end=$(date +%s.%N)
        seconds=$(echo "$end - $start" | bc -l)
        kib=$(tail -n 1 "$work/peak")
        if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" = 1 ]; then best=$seconds; fi
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    printf '%.3f %d\n' "$best" "$peak"
}

printf '%-10s %10s %12s %10s %12s %10s %10s\n' input "logo2dat s" "logo2dat KiB" "wc -l s" "wc -l KiB" "time x" "memory x"
for input in picture long-line ten-lines; do
    dir=$work/$input
    cat "$dir/logo.txt" >/dev/null  # both read from the page cache
    read -r tool_s tool_kib < <(measure "$dir" "$tool")
    read -r wc_s wc_kib < <(measure "$dir" wc -l logo.txt)
    printf '%-10s %10s %12s %10s %12s %10.2f %10.2f\n' "$input" "$tool_s" "$tool_kib" "$wc_s" "$wc_kib" \
        "$(echo "$tool_s / $wc_s" | bc -l)" "$(echo "$tool_kib / $wc_kib" | bc -l)"
done
