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

fail() {
    printf 'FAIL: %s\n' "$*"
    exit 1
}
scratch=$(mktemp -d "$build/packing.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
# pack_in BUILD_DIR [ARG...]: cpack on that build's configuration, its output in $scratch/log.
# It works in a directory of its own, so that other checks may pack at the same time.
pack_in() {
    local dir=$1
    shift
    (cd "$dir" && "${cpack[@]}" --config CPackConfig.cmake -B "$scratch/cpack" "$@") \
        >"$scratch/log" 2>&1
}
# pack [ARG...]: the same on this build's.
pack() {
    pack_in "$build" "$@"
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

# packs_the_same_under_umask UMASK: packing again under UMASK, by whoever runs the tests, makes
# SHA256SUMS and every file it lists byte for byte as the build's packages directory holds
# them: the packages' modes and owners are set, not taken from the packer.
packs_the_same_under_umask() {
    local name
    umask "$1"
    pack -D "CPACK_OUTPUT_FILE_PREFIX=$scratch/out" || {
        cat -- "$scratch/log"
        fail "packing under umask $1 failed"
    }
    while read -r _ name; do
        cmp -- "$build/packages/$name" "$scratch/out/$name" ||
            fail "$name differs when packed under umask $1 by $(id -un)"
    done < <(cat -- "$build/packages/SHA256SUMS"; echo "- SHA256SUMS")
}

# keeps_other_files WHERE VERSION: packing into the build's packages directory ("packages") or
# into one given by CPACK_OUTPUT_FILE_PREFIX ("prefix") that holds files and a folder of the
# user's, and earlier packages of logo2dat (each of this build's, of version 1.0.0 in place of
# VERSION), replaces the packages and keeps every other file.
keeps_other_files() {
    local out args=() name
    case $1 in
    packages) out=$build/packages ;;
    prefix) out=$scratch/out args=(-D "CPACK_OUTPUT_FILE_PREFIX=$out") ;;
    *) fail "no output directory '$1'" ;;
    esac
    local users=(notes.txt "mine/picture/logo.txt" logo2dat-notes.tar.gz logo2dat_1.0.0_amd64.deb.txt)
    local earlier=()
    mapfile -t earlier < <(awk -v version="$2" '!/^#/ && (at = index($3, version)) {
        print substr($3, 1, at - 1) "1.0.0" substr($3, at + length(version)) }' \
        "$build/release-packages.txt")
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

# work_tree_commit SOURCE_DIR: the commit of SOURCE_DIR's work tree, as git stash create
# records it (HEAD where nothing is changed), for a clone of what the build was made from.
work_tree_commit() {
    local commit
    # On a copy of the index, which git stash create refreshes: tests run at the same time. Its
    # status is no guide (1 where it had to refresh an index that held no change): nothing
    # printed means no change, and HEAD is what to take.
    cp -- "$(git -C "$1" rev-parse --path-format=absolute --git-path index)" "$scratch/index"
    commit=$(GIT_INDEX_FILE=$scratch/index git -C "$1" stash create || true)
    git -C "$1" rev-parse "${commit:-HEAD}"
}

# clone_of SOURCE_DIR COMMIT CLONE [GIT_CONFIG...]: CLONE, a new clone of COMMIT checked out with
# the configuration GIT_CONFIG (NAME=VALUE) gives.
clone_of() {
    local source=$1 commit=$2 clone=$3 setting
    shift 3
    git init --quiet -- "$clone"
    for setting in "$@"; do
        git -C "$clone" config "${setting%%=*}" "${setting#*=}"
    done
    git -C "$clone" fetch --quiet -- "$source" "$commit"
    git -C "$clone" checkout --quiet --detach FETCH_HEAD
}

# configure_release BUILD_DIR SOURCE_DIR: configure SOURCE_DIR's release in BUILD_DIR, with no
# tests, and packing building nothing but what it packs.
configure_release() {
    "${CMAKE:-cmake}" -S "$2" -B "$1" -DCMAKE_BUILD_TYPE=Release -DLOGO2DAT_RELEASE=ON \
        -DLOGO2DAT_PACKAGES=ON -DBUILD_TESTING=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
        >"$scratch/log" 2>&1 || { cat -- "$scratch/log"; fail "configure of $2 failed"; }
}

# native_deb BUILD_DIR: the name of the native .deb that BUILD_DIR's release packs.
native_deb() {
    awk '$2 == "deb" { print $1; exit }' "$1/release-packages.txt"
}

# commit_later SOURCE_DIR CLONE DAYS MESSAGE: an empty commit in CLONE, made DAYS days after
# SOURCE_DIR's HEAD.
commit_later() {
    local when=$(($(git -C "$1" log -1 --format=%ct) + $3 * 86400))
    GIT_AUTHOR_DATE="@$when +0000" GIT_COMMITTER_DATE="@$when +0000" \
        git -C "$2" -c user.name=logo2dat -c user.email=logo2dat@users.noreply.invalid \
        commit --quiet --allow-empty -m "$4"
}

# pack_native BUILD_DIR SOURCE_DIR: configure and build the native programs alone of SOURCE_DIR's
# release in BUILD_DIR, and pack the native .deb and tarball into BUILD_DIR/out.
pack_native() {
    local build_dir=$1 deb tarball
    configure_release "$build_dir" "$2"
    "${CMAKE:-cmake}" --build "$build_dir" --target logo2dat logo2dat_deb >"$scratch/log" 2>&1 ||
        { cat -- "$scratch/log"; fail "the native programs of $2 did not build"; }
    deb=$(native_deb "$build_dir")
    tarball=$(awk '$2 == "tarball" { print $1; exit }' "$build_dir/release-packages.txt")
    pack_in "$build_dir" -G "DEB;TGZ" -D "CPACK_LOGO2DAT_DEB=$deb" -D "CPACK_LOGO2DAT_TGZ=$tarball" \
        -D "CPACK_OUTPUT_FILE_PREFIX=$build_dir/out" || { cat -- "$scratch/log"; fail "packing $2 failed"; }
}

# a_crlf_clone_with_spaces_packs_the_same SOURCE_DIR: a clone with core.autocrlf=true, in a path
# with spaces, packs the native .deb and tarball and the source archive byte for byte as a
# plain clone of the same commit does.
a_crlf_clone_with_spaces_packs_the_same() {
    local commit plain=$scratch/plain crlf="$scratch/a path with spaces/logo2dat" name same_listing
    commit=$(work_tree_commit "$1")
    clone_of "$1" "$commit" "$plain"
    clone_of "$1" "$commit" "$crlf" core.autocrlf=true
    pack_native "$plain/build" "$plain"
    pack_native "$crlf/build" "$crlf"
    same_listing=$(cd "$plain/build/out" && ls -A)
    [[ $(cd "$crlf/build/out" && ls -A) == "$same_listing" ]] ||
        fail "the clones packed $(ls -A "$crlf/build/out") and $same_listing"
    for name in $same_listing; do
        cmp -- "$plain/build/out/$name" "$crlf/build/out/$name" ||
            fail "$name differs when packed in a clone with core.autocrlf=true, in a path with spaces"
    done
}

# signs_with_a_key: packing with a key, a throw-away one made here, signs SHA256SUMS
# (SHA256SUMS.asc), which verifies as the README tells a user, with the public key alone, and
# fails to once SHA256SUMS is changed; packing again without a key leaves it unsigned.
signs_with_a_key() {
    local key out=$scratch/out
    # Short paths, for gpg-agent's socket; the packer's keys, and a user's, who has the public
    # key alone.
    GNUPGHOME=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-packer.XXXXXX")
    user=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-user.XXXXXX")
    export GNUPGHOME
    trap 'gpgconf --kill all; GNUPGHOME=$user gpgconf --kill all
        rm -rf -- "$scratch" "$GNUPGHOME" "$user"' EXIT
    gpg --batch --quiet --passphrase '' --quick-gen-key 'logo2dat test <test@logo2dat.invalid>' \
        ed25519 sign never || fail "gpg could not make a key"
    key=$(gpg --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
    gpg --armor --export "$key" >"$scratch/logo2dat-signing-key.asc"
    pack -G DEB -D "CPACK_OUTPUT_FILE_PREFIX=$out" -D "CPACK_LOGO2DAT_SIGNING_KEY=$key" ||
        { cat -- "$scratch/log"; fail "packing with a key failed"; }
    [[ -f $out/SHA256SUMS.asc ]] || fail "packing with a key made no SHA256SUMS.asc"
    GNUPGHOME=$user gpg --batch --quiet --import "$scratch/logo2dat-signing-key.asc"
    (cd "$out" && GNUPGHOME=$user gpg --batch --verify SHA256SUMS.asc SHA256SUMS) ||
        fail "SHA256SUMS.asc does not verify"
    printf '%s\n' "0000000000000000000000000000000000000000000000000000000000000000  a-swapped.deb" \
        >>"$out/SHA256SUMS"
    ! (cd "$out" && GNUPGHOME=$user gpg --batch --verify SHA256SUMS.asc SHA256SUMS) 2>/dev/null ||
        fail "SHA256SUMS.asc verifies a changed SHA256SUMS"
    pack -G DEB -D "CPACK_OUTPUT_FILE_PREFIX=$out" ||
        { cat -- "$scratch/log"; fail "packing without a key failed"; }
    [[ ! -e $out/SHA256SUMS.asc ]] || fail "packing without a key left a signature of other checksums"
}

# a_new_commit_is_refused_until_built SOURCE_DIR: after a commit, packing a build configured at
# the commit before refuses, naming the build command, and writes nothing; after that build
# (of the .deb's program alone here), it packs the new commit.
a_new_commit_is_refused_until_built() {
    local clone=$scratch/clone status=0 deb hash
    clone_of "$1" "$(work_tree_commit "$1")" "$clone"
    configure_release "$clone/build" "$clone"
    # A day later: a commit made on a release's own day is that release again, and its
    # packages' names would not name it.
    commit_later "$1" "$clone" 1 "A new commit"
    hash=$(git -C "$clone" rev-parse --short=7 HEAD)
    deb=$(native_deb "$clone/build")
    local args=(-G DEB -D "CPACK_LOGO2DAT_DEB=$deb" -D "CPACK_OUTPUT_FILE_PREFIX=$scratch/out")
    pack_in "$clone/build" "${args[@]}" || status=$?
    cat -- "$scratch/log"
    [[ $status -ne 0 ]] || fail "packing the new commit with the old configuration did not refuse"
    tr -s ' \n' '  ' <"$scratch/log" | grep -q -F "configured at commit" ||
        fail "packing failed, but without saying that the build is of another commit"
    tr -s ' \n' '  ' <"$scratch/log" | grep -q -F "cmake --build --preset release && cpack --preset release" ||
        fail "packing refused, but without the command to run"
    [[ -z $(ls -A "$scratch/out" 2>/dev/null) ]] || fail "packing wrote $(ls -A "$scratch/out")"
    "${CMAKE:-cmake}" --build "$clone/build" --target logo2dat_deb >"$scratch/log" 2>&1 ||
        { cat -- "$scratch/log"; fail "the build after the commit failed"; }
    pack_in "$clone/build" "${args[@]}" || { cat -- "$scratch/log"; fail "packing after the build failed"; }
    ls -- "$scratch/out"/*"$hash"*.deb >/dev/null || fail "the .deb packed after the build is not of commit $hash"
}

# a_later_commit_is_a_snapshot SOURCE_DIR RELEASE DAYS LINTIAN...: a commit made DAYS days after
# the source's (its work tree, as git stash create records it), on a day after the release,
# packs as a snapshot: its .deb's version names the commit's day and hash, sorts after
# RELEASE, and passes LINTIAN (the command, as the package tests run it). Only the native .deb
# is made, from a configure and build of its program alone.
a_later_commit_is_a_snapshot() {
    local source=$1 release=$2 days=$3 clone=$scratch/clone when hash version deb
    shift 3
    clone_of "$source" "$(work_tree_commit "$source")" "$clone"
    commit_later "$source" "$clone" "$days" "A later commit"
    when=$(git -C "$clone" log -1 --format=%ct)
    hash=$(git -C "$clone" rev-parse HEAD)
    version=$release+git$(date -u -d "@$when" +%Y%m%d).${hash:0:7}
    configure_release "$clone/build" "$clone"
    "${CMAKE:-cmake}" --build "$clone/build" --target logo2dat_deb >"$scratch/log" 2>&1 ||
        { cat -- "$scratch/log"; fail "the .deb's program did not build"; }
    deb=$(native_deb "$clone/build")
    pack_in "$clone/build" -G DEB -D "CPACK_LOGO2DAT_DEB=$deb" -D "CPACK_OUTPUT_FILE_PREFIX=$scratch/out" ||
        { cat -- "$scratch/log"; fail "packing the later commit failed"; }
    ls -- "$scratch/out"
    deb=$(ls -- "$scratch/out"/*.deb)
    [[ $(dpkg-deb --field "$deb" Version) == "$version" ]] ||
        fail "$deb: version $(dpkg-deb --field "$deb" Version), not $version"
    dpkg --compare-versions "$version" gt "$release" || fail "$version does not sort after $release"
    "$@" "$deb" || fail "lintian refuses the .deb of a commit made $days days later"
}

case $check in
refuses_another_changelog | packs_the_same_under_umask | signs_with_a_key | keeps_other_files | packs_under_a_missing_locale |\
    a_later_commit_is_a_snapshot | a_crlf_clone_with_spaces_packs_the_same | a_new_commit_is_refused_until_built)
    "$check" "$@"
    ;;
*)
    echo "${0##*/}: no check '$check'" >&2
    exit 2
    ;;
esac
