#!/usr/bin/env bash
# check-packing.sh CHECK BUILD_DIR [ARG...]
#
# One check of how the release packing behaves, each a test of its own
# (tests/packages/CMakeLists.txt): it runs cpack ($CPACK) on BUILD_DIR's CPackConfig.cmake, as
# `cpack --preset release` does, in the cases a user meets.
set -euo pipefail
shopt -s inherit_errexit

if [[ $# -lt 2 ]]; then
    echo "usage: ${0##*/} CHECK BUILD_DIR [ARG...]" >&2
    exit 2
fi
check=$1 build=$2
shift 2
cpack=("${CPACK:-cpack}")
umask 022
# The tarballs and the zip record the packer as their files' owner: packing insists on root, or
# on fakeroot, as a user who is not root packs.
if [[ $(id -u) -ne 0 ]]; then
    cpack=(fakeroot "${cpack[@]}")
fi

fail() {
    printf 'FAIL: %s\n' "$*"
    exit 1
}
scratch=$(mktemp -d "$build/packing.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
# pack [ARG...]: cpack on the build's configuration, its output in $scratch/log.
pack() {
    (cd "$build" && "${cpack[@]}" --config CPackConfig.cmake "$@") >"$scratch/log" 2>&1
}
# refused WHY ARG...: packing with ARG fails, saying WHY (an extended regular expression), and
# writes nothing into the output directory it is given.
refused() {
    local why=$1 status=0
    shift
    pack -D "CPACK_OUTPUT_FILE_PREFIX=$scratch/out" "$@" || status=$?
    cat -- "$scratch/log"
    [[ $status -ne 0 ]] || fail "packing did not refuse (exit status 0)"
    # CMake wraps its messages: the words are looked for across line ends.
    tr -s ' \n' '  ' <"$scratch/log" | grep -E -q -- "$why" || fail "packing failed, but without saying: $why"
    [[ -z $(ls -A "$scratch/out" 2>/dev/null) ]] || fail "packing wrote $(ls -A "$scratch/out")"
}

# refuses_another_changelog HOW CHANGELOG: packing refuses when the newest release of CHANGELOG,
# changed as HOW says, is not the version packed: "unreleased", its entry still under
# Unreleased; "newer", a newer release above it.
refuses_another_changelog() {
    local changed=$scratch/CHANGELOG.md
    case $1 in
    unreleased) sed '0,/^## \[[0-9]/s/^## \[[0-9][^]]*\] - .*/## [Unreleased]/' -- "$2" >"$changed" ;;
    newer) sed '0,/^## \[[0-9]/s/^## \[[0-9]/## [99.0.0] - 2099-01-01\n\n### Fixed\n\n- Everything.\n\n&/' \
        -- "$2" >"$changed" ;;
    *) fail "no changelog change '$1'" ;;
    esac
    ! cmp -s -- "$2" "$changed" || fail "the change '$1' left CHANGELOG.md as it was"
    refused "newest release in .* is .*not version" -D "CPACK_LOGO2DAT_CHANGELOG=$changed"
}

# refuses_another_umask: under umask 077 the packages' directories would be 0700.
refuses_another_umask() {
    umask 077
    refused "umask 0*77 .*pack under umask 022"
}

# keeps_other_files WHERE: packing into the build's packages directory ("packages") or into one
# given by CPACK_OUTPUT_FILE_PREFIX ("prefix") that holds files and a folder of the user's,
# and earlier packages of logo2dat, replaces the packages and keeps every other file.
keeps_other_files() {
    local out args=() name
    case $1 in
    packages) out=$build/packages ;;
    prefix) out=$scratch/out args=(-D "CPACK_OUTPUT_FILE_PREFIX=$out") ;;
    *) fail "no output directory '$1'" ;;
    esac
    local users=(notes.txt "mine/picture/logo.txt" logo2dat-notes.tar.gz logo2dat_1.0.0_amd64.deb.txt)
    local earlier=(logo2dat_1.0.0_amd64.deb logo2dat-1.0.0-windows-x86.zip logo2dat-1.0.0.tar.gz
        logo2dat-1.0.0-linux-aarch64.tar.gz)
    mkdir -p "$out/mine/picture"
    for name in "${users[@]}" "${earlier[@]}"; do
        printf '%s\n' "$name" >"$out/$name"
    done
    local status=0
    pack "${args[@]}" || status=$?
    # The user's files come out of the build's packages directory again, whatever happened.
    if [[ $1 == packages ]]; then
        cp -a -- "$out" "$scratch/kept"
        rm -rf -- "$out/mine" "${users[@]/#/$out/}"
        out=$scratch/kept
    fi
    [[ $status -eq 0 ]] || { cat -- "$scratch/log"; fail "packing failed (exit status $status)"; }
    for name in "${users[@]}"; do
        [[ -f $out/$name && $(<"$out/$name") == "$name" ]] || fail "the user's $name is gone or changed"
    done
    for name in "${earlier[@]}"; do
        [[ ! -e $out/$name ]] || fail "the earlier package $name is still there"
    done
    (cd "$out" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not hold"
}

# packs_under_a_missing_locale PACKAGES: the .debs, packed under a locale that is not installed,
# are made, and are those of the build's packages directory.
packs_under_a_missing_locale() {
    local locale=fr_FR.UTF-8 deb
    if locale -a 2>/dev/null | grep -i -q -x 'fr_FR\.utf-\?8'; then
        locale=xx_XX.UTF-8  # a name no system has
    fi
    (cd "$build" && env -u LC_ALL -u LANGUAGE -u LC_MESSAGES -u LC_CTYPE LANG="$locale" \
        "${cpack[@]}" --config CPackConfig.cmake -G DEB -D "CPACK_OUTPUT_FILE_PREFIX=$scratch/out") \
        >"$scratch/log" 2>&1 || {
        cat -- "$scratch/log"
        fail "packing under LANG=$locale failed"
    }
    for deb in "$@"; do
        cmp -- "$build/packages/$deb" "$scratch/out/$deb" || fail "$deb differs when packed under LANG=$locale"
    done
}

case $check in
refuses_another_changelog | refuses_another_umask | keeps_other_files | packs_under_a_missing_locale)
    "$check" "$@"
    ;;
*)
    echo "${0##*/}: no check '$check'" >&2
    exit 2
    ;;
esac
