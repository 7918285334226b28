#!/usr/bin/env bash
# Fuzzes the line reader and row encoding for SECONDS (default 60), starting from the test
# fixtures and the regression inputs. A crash input lands in fuzz/findings/: move it to
# fuzz/regressions/ once fixed, so that the sanitize test run replays it for good.
#
#   fuzz/run.sh [SECONDS]       (after: cmake --workflow --preset sanitize)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
fuzzer=$root/build/sanitize/fuzz/fuzz_conversion
seconds=${1:-60}
[ -x "$fuzzer" ] || { echo "fuzz: $fuzzer: not built (cmake --workflow --preset sanitize)" >&2; exit 1; }

corpus=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-corpus.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$root/fuzz/findings"
for seed in "$root"/tests/fixtures/*/logo.txt "$root"/fuzz/regressions/*; do
    [ -f "$seed" ] && cp "$seed" "$corpus/$(basename "$(dirname "$seed")")-$(basename "$seed")"
done

"$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$root/fuzz/findings/" "$corpus"
