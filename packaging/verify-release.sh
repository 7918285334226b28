#!/usr/bin/env bash
# verify-release.sh RELEASE_DIR [REBUILD_DIR]
#
# Whether a release of logo2dat is what its source archive makes, for anyone to check: in
# RELEASE_DIR, the files SHA256SUMS lists must be those it lists; then the source archive among
# them is unpacked and built as a release where there is no git and no SOURCE_DATE_EPOCH (it
# is dated by the commit it holds, cmake/source-commit.txt), and every other package it lists
# is compared with the one that build makes. It says "identical", or names each file that
# differs and shows how (diffoscope, where it is installed), and exits 1. The release's
# TOOLCHAIN and this machine's are compared too: a difference there is shown, as what may
# explain one of the packages.
#
# The build needs what the release build needs (docs/releasing.md) and takes minutes; it runs
# in REBUILD_DIR (kept, and used again while it holds the build of the same source archive),
# or in a new directory that goes afterwards.
set -euo pipefail
shopt -s inherit_errexit

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: ${0##*/} RELEASE_DIR [REBUILD_DIR]" >&2
    exit 2
fi
fail() {
    printf '%s: %s\n' "${0##*/}" "$*" >&2
    exit 1
}
release=$(realpath -- "$1")
[[ -f $release/SHA256SUMS ]] || fail "$release holds no SHA256SUMS: not a release's files"
(cd "$release" && sha256sum --check --strict --quiet SHA256SUMS) ||
    fail "the files in $release are not those SHA256SUMS lists (above): a download is broken or swapped"

# The source archive is logo2dat-VERSION.tar.gz: a Debian native version has no "-", and every
# other package's name has one after it.
mapfile -t names < <(awk '{ print $2 }' "$release/SHA256SUMS")
sources=()
for name in "${names[@]}"; do
    [[ ! $name =~ ^logo2dat-[0-9][0-9A-Za-z.+~]*\.tar\.gz$ ]] || sources+=("$name")
done
[[ ${#sources[@]} -eq 1 ]] || fail "SHA256SUMS lists ${#sources[@]} source archives, not one"
archive=${sources[0]}
version=${archive#logo2dat-}
version=${version%.tar.gz}

if [[ $# -eq 2 ]]; then
    mkdir -p -- "$2"
    rebuild=$(realpath -- "$2")
else
    rebuild=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-verify.XXXXXX")
    trap 'rm -rf -- "$rebuild"' EXIT
fi
source=$rebuild/logo2dat-$version
rebuilt=$source/build/release/packages
built_from=$(sha256sum <"$release/$archive")
if [[ ! -f $rebuild/built-from || $(<"$rebuild/built-from") != "$built_from" ]]; then
    rm -rf -- "$source" "$rebuild/built-from"
    tar -xzf "$release/$archive" -C "$rebuild"
    echo "Rebuilding the release from $archive in $source (build.log beside it)..."
    # No git repository above it, and no epoch but the archive's commit's.
    (cd "$source" && env -u SOURCE_DATE_EPOCH GIT_CEILING_DIRECTORIES="$rebuild" \
        GIT_DIR="$rebuild/no-repository" sh -c 'cmake --preset release -DBUILD_TESTING=OFF &&
            cmake --build --preset release') >"$rebuild/build.log" 2>&1 || {
        tail -n 40 -- "$rebuild/build.log" >&2
        fail "the build of $archive failed (above; all of it in $rebuild/build.log)"
    }
    printf '%s\n' "$built_from" >"$rebuild/built-from"
fi

if [[ -f $release/TOOLCHAIN ]] && ! cmp -s -- "$release/TOOLCHAIN" "$rebuilt/TOOLCHAIN"; then
    echo "This machine's toolchain is not the release's: a package may differ for that."
    diff -u --label "the release's TOOLCHAIN" --label "this machine's" -- \
        "$release/TOOLCHAIN" "$rebuilt/TOOLCHAIN" || true
fi
differ=()
compared=0
for name in "${names[@]}"; do
    [[ $name != "$archive" && $name != TOOLCHAIN ]] || continue
    compared=$((compared + 1))
    if [[ ! -f $rebuilt/$name ]]; then
        echo "differs: $name: the source archive makes no such file"
        differ+=("$name")
    elif ! cmp -s -- "$release/$name" "$rebuilt/$name"; then
        echo "differs: $name"
        # diffoscope's exit status: 1 for a difference, 2 where it could not compare (a file
        # that no longer unpacks, say).
        status=0
        if command -v diffoscope >/dev/null; then
            diffoscope -- "$release/$name" "$rebuilt/$name" || status=$?
        else
            echo "(diffoscope, which is not installed here, would show how)"
            status=2
        fi
        if [[ $status -ne 1 ]]; then
            echo "The first bytes that differ (offset, the release's, the rebuild's, in octal):"
            cmp -l -- "$release/$name" "$rebuilt/$name" | head -n 10 || true
        fi
        differ+=("$name")
    fi
done
if [[ ${#differ[@]} -gt 0 ]]; then
    fail "not identical: what $archive makes differs in ${#differ[@]} of $compared packages: ${differ[*]}"
fi
echo "identical: the $compared packages of logo2dat $version are what $archive makes"
