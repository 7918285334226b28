#!/usr/bin/env bash
# Fuzzes the line reader and row encoding for SECONDS (default 60), starting from the test
# fixtures and the regression inputs, and fails if an input breaks them. Such an input lands in
# fuzz/findings/: move it to fuzz/regressions/ once fixed, so that the sanitize test run
# replays it for good. The sanitize build runs it as a test (fuzzing_finds_nothing).
#
#   fuzz/run.sh [SECONDS [FUZZER]]      (FUZZER: build/sanitize/fuzz/fuzz_conversion, which
#                                        cmake --workflow --preset sanitize builds)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
fuzzer=${2:-$root/build/sanitize/fuzz/fuzz_conversion}
findings=$root/fuzz/findings
[ -x "$fuzzer" ] || { echo "fuzz: $fuzzer: not built (cmake --workflow --preset sanitize)" >&2; exit 1; }

corpus=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-corpus.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$findings"
for seed in "$root"/tests/fixtures/*/logo.txt "$root"/fuzz/regressions/*; do
    [ -f "$seed" ] && cp "$seed" "$corpus/$(basename "$(dirname "$seed")")-$(basename "$seed")"
done

"$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus"
if [ -n "$(ls -A "$findings")" ]; then
    echo "fuzz: inputs that broke the reader or the encoding are in $findings:" >&2
    ls -A "$findings" >&2
    exit 1
fi
