#!/usr/bin/env bash
# verify-release.sh [--keyring KEYRING] RELEASE_DIR [REBUILD_DIR]
#
# Whether a release of logo2dat is what its source archive makes, for anyone to check. In
# RELEASE_DIR: with KEYRING (the release key as gpg --export writes it, the release page's
# logo2dat-signing-key.gpg), SHA256SUMS.asc must be a good signature of SHA256SUMS by that key
# and no other (gpgv, which reads no keyring but KEYRING); the files SHA256SUMS lists must be
# those it lists. Then the source archive among them is unpacked and built as a release in a
# clean environment (no variable of the caller's but PATH, TMPDIR and
# CMAKE_BUILD_PARALLEL_LEVEL; a new HOME), where there is no git (it is dated by the commit it
# holds, cmake/source-commit.txt), with warnings as warnings; and every file that build makes
# is compared with the release's: each must be listed in SHA256SUMS and be there, byte for
# byte. It says "identical", or names each file that differs, is missing or is not listed, and
# shows how a file differs (diffoscope, where it is installed), and exits 1. The files of the
# directory that SHA256SUMS does not name are reported. Where the two TOOLCHAIN records differ,
# the difference is shown, as what may explain a package's.
#
# It runs nothing of RELEASE_DIR's but the build of the source archive once SHA256SUMS has
# vouched for it: check the archive before taking this script out of it (docs/releasing.md).
# The build needs what the release build needs (docs/releasing.md) and takes minutes; it runs
# in REBUILD_DIR (kept, and used again while it holds the build of the same source archive),
# or in a new directory that goes afterwards, unless the build fails: then it stays, with the
# build's log.
set -euo pipefail
shopt -s inherit_errexit nullglob dotglob
export LC_ALL=C

usage() {
    echo "usage: ${0##*/} [--keyring KEYRING] RELEASE_DIR [REBUILD_DIR]" >&2
    exit 2
}
fail() {
    printf '%s: %s\n' "${0##*/}" "$*" >&2
    exit 1
}
keyring=''
if [[ ${1:-} == --keyring ]]; then
    [[ $# -ge 2 ]] || usage
    [[ -f $2 ]] || fail "$2: no such keyring (the release key: logo2dat-signing-key.gpg)"
    keyring=$(realpath -- "$2")
    shift 2
fi
[[ $# -ge 1 && $# -le 2 && $1 != -* ]] || usage
release=$(realpath -- "$1")
[[ -f $release/SHA256SUMS ]] || fail "$release holds no SHA256SUMS: not a release's files"

# The files a release has beside its packages that SHA256SUMS cannot list: itself, its
# signature and the key that made it.
unlisted_by_design=(SHA256SUMS SHA256SUMS.asc logo2dat-signing-key.gpg)

work=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-verify.XXXXXX")
rebuild='' temporary_rebuild='' keep_rebuild=''
cleanup() {
    rm -rf -- "$work"
    if [[ -n $temporary_rebuild && -z $keep_rebuild ]]; then
        rm -rf -- "$rebuild"
    fi
}
trap cleanup EXIT

# --- The list, and what vouches for it ---------------------------------------------------------

if [[ -n $keyring ]]; then
    [[ -f $release/SHA256SUMS.asc ]] ||
        fail "$release holds no SHA256SUMS.asc: the list is not signed, and $keyring cannot vouch for it"
    mkdir -m 700 -- "$work/gnupg"
    if ! GNUPGHOME=$work/gnupg gpgv --status-fd 3 --keyring "$keyring" -- "$release/SHA256SUMS.asc" \
        "$release/SHA256SUMS" 3>"$work/gpgv.status" 2>"$work/gpgv.log"; then
        cat -- "$work/gpgv.log" >&2
        fail "SHA256SUMS.asc is no good signature of SHA256SUMS by the key of $keyring (above):" \
            "the list is not the release's"
    fi
    # The primary key's fingerprint, the last field of VALIDSIG.
    fingerprint=$(awk '$2 == "VALIDSIG" { print $NF; exit }' "$work/gpgv.status")
    echo "SHA256SUMS is signed by the key $fingerprint of $keyring"
elif [[ -f $release/SHA256SUMS.asc ]]; then
    echo "SHA256SUMS.asc is not checked: give the release key, --keyring logo2dat-signing-key.gpg"
fi

# The list as the release made it, with LF line ends (a download in a text mode may add CRs).
tr -d '\r' <"$release/SHA256SUMS" >"$work/SHA256SUMS"
(cd "$release" && sha256sum --check --strict --quiet -- "$work/SHA256SUMS") ||
    fail "the files in $release are not those SHA256SUMS lists (above): a download is broken or swapped"
mapfile -t names < <(awk '{ print $2 }' "$work/SHA256SUMS")
declare -A listed=()
for name in "${names[@]}"; do
    listed[$name]=1
done

# The source archive is logo2dat-VERSION.tar.gz: a Debian native version has no "-", and every
# other package's name has one after it.
sources=()
for name in "${names[@]}"; do
    [[ ! $name =~ ^logo2dat-[0-9][0-9A-Za-z.+~]*\.tar\.gz$ ]] || sources+=("$name")
done
[[ ${#sources[@]} -eq 1 ]] ||
    fail "SHA256SUMS lists ${#sources[@]} source archives (logo2dat-VERSION.tar.gz), not one"
archive=${sources[0]}
version=${archive#logo2dat-}
version=${version%.tar.gz}

# --- The rebuild -------------------------------------------------------------------------------

if [[ $# -eq 2 ]]; then
    mkdir -p -- "$2"
    rebuild=$(realpath -- "$2")
else
    rebuild=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-rebuild.XXXXXX")
    temporary_rebuild=1
fi
source=$rebuild/logo2dat-$version
rebuilt=$source/build/release/packages
built_from=$(sha256sum <"$release/$archive")
if [[ ! -f $rebuild/built-from || $(<"$rebuild/built-from") != "$built_from" ]]; then
    rm -rf -- "$source" "$rebuild/built-from" "$rebuild/home"
    tar -xzf "$release/$archive" -C "$rebuild"
    mkdir -- "$rebuild/home"
    echo "Rebuilding the release from $archive in $source (its log: $rebuild/build.log)..."
    # Nothing of the caller's environment: no flags, no SOURCE_DATE_EPOCH, no make options, no
    # home's configuration. No git repository above it: the archive's commit dates it.
    clean=(env -i "PATH=$PATH" "HOME=$rebuild/home" "TMPDIR=${TMPDIR:-/tmp}"
        "GIT_CEILING_DIRECTORIES=$rebuild" "GIT_DIR=$rebuild/no-repository")
    [[ -z ${CMAKE_BUILD_PARALLEL_LEVEL:-} ]] ||
        clean+=("CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL")
    (cd "$source" && "${clean[@]}" sh -c 'cmake --preset release -DBUILD_TESTING=OFF \
            -DLOGO2DAT_WARNINGS_AS_ERRORS=OFF && cmake --build --preset release') \
        >"$rebuild/build.log" 2>&1 || {
        keep_rebuild=1
        tail -n 40 -- "$rebuild/build.log" >&2
        fail "the build of $archive failed (above; all of it in $rebuild/build.log, which stays)"
    }
    printf '%s\n' "$built_from" >"$rebuild/built-from"
fi
[[ -f $rebuilt/SHA256SUMS ]] || fail "the build of $archive made no $rebuilt/SHA256SUMS"
mapfile -t made < <(awk '{ print $2 }' "$rebuilt/SHA256SUMS")
declare -A is_made=()
for name in "${made[@]}"; do
    is_made[$name]=1
done

# --- The comparison ----------------------------------------------------------------------------

if [[ -n ${listed[TOOLCHAIN]:-} && -f $rebuilt/TOOLCHAIN ]] &&
    ! cmp -s -- "$release/TOOLCHAIN" "$rebuilt/TOOLCHAIN"; then
    echo "The release's TOOLCHAIN and the rebuild's differ: with other packages, a package may differ."
    diff -u --label "the release's TOOLCHAIN" --label "the rebuild's TOOLCHAIN" -- \
        "$release/TOOLCHAIN" "$rebuilt/TOOLCHAIN" || true
fi

# shows_how NAME: how the release's NAME differs from the rebuild's.
shows_how() {
    # diffoscope's exit status: 1 for a difference, 2 where it could not compare (a file that no
    # longer unpacks, say).
    local status=0
    if command -v diffoscope >/dev/null; then
        diffoscope -- "$release/$1" "$rebuilt/$1" || status=$?
    else
        echo "(diffoscope, which is not installed here, would show how)"
        status=2
    fi
    if [[ $status -ne 1 ]]; then
        echo "The first bytes that differ (offset, the release's, the rebuild's, in octal):"
        cmp -l -- "$release/$1" "$rebuilt/$1" | head -n 10 || true
    fi
}

faults=()
compared=0
# What the source archive makes: each must be listed, there, and the same.
for name in "${made[@]}"; do
    [[ $name != TOOLCHAIN ]] || continue
    compared=$((compared + 1))
    if [[ -z ${listed[$name]:-} ]]; then
        if [[ ! -f $release/$name ]]; then
            echo "missing: $name: the source archive makes it, and neither SHA256SUMS lists it nor $release holds it"
        elif cmp -s -- "$release/$name" "$rebuilt/$name"; then
            echo "not listed: $name: the source archive makes it, and SHA256SUMS does not list it"
        else
            echo "not listed, and differs: $name: the source archive makes it, SHA256SUMS does not list it, and $release holds another"
            shows_how "$name"
        fi
        faults+=("$name")
    elif ! cmp -s -- "$release/$name" "$rebuilt/$name"; then
        echo "differs: $name"
        shows_how "$name"
        faults+=("$name")
    fi
done
if [[ -n ${is_made[TOOLCHAIN]:-} && -z ${listed[TOOLCHAIN]:-} ]]; then
    echo "not listed: TOOLCHAIN: SHA256SUMS does not list it"
    faults+=(TOOLCHAIN)
fi
# What the list names and the source archive does not make.
for name in "${names[@]}"; do
    [[ $name != "$archive" && -z ${is_made[$name]:-} ]] || continue
    echo "differs: $name: the source archive makes no such file"
    faults+=("$name")
done
# What the directory holds beside them, which nothing here vouches for.
for path in "$release"/*; do
    name=${path##*/}
    [[ -f $path && -z ${listed[$name]:-} && -z ${is_made[$name]:-} ]] || continue
    [[ " ${unlisted_by_design[*]} " != *" $name "* ]] || continue
    echo "not in SHA256SUMS, and not checked: $name"
done
if [[ ${#faults[@]} -gt 0 ]]; then
    fail "not identical: ${#faults[@]} of the release's files are not what $archive makes, or" \
        "not as SHA256SUMS lists them: ${faults[*]}"
fi
echo "identical: the $compared packages of logo2dat $version are what $archive makes, and SHA256SUMS lists them all"
