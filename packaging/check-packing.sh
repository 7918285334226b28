#!/usr/bin/env bash
# check-packing.sh CHECK BUILD_DIR [ARG...]
#
# One check of how the release packing behaves, each a test of its own
# (tests/packages/CMakeLists.txt): it runs packaging/pack.sh on BUILD_DIR's
# release-packages.txt, as the build step does, in the cases a user meets, or builds a clone of
# the source, whose build step packs.
set -euo pipefail
shopt -s inherit_errexit

if [[ $# -lt 2 ]]; then
    echo "usage: ${0##*/} CHECK BUILD_DIR [ARG...]" >&2
    exit 2
fi
check=$1 build=$2
shift 2
packer=$(dirname -- "$(realpath -- "$0")")/pack.sh

fail() {
    printf 'FAIL: %s\n' "$*"
    exit 1
}
scratch=$(mktemp -d "$build/packing.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
# pack_in BUILD_DIR [OPTION...]: pack.sh on that build's release-packages.txt, its output in
# $scratch/log.
pack_in() {
    local dir=$1
    shift
    "${BASH:-bash}" "$packer" "$@" "$dir/release-packages.txt" >"$scratch/log" 2>&1
}
# pack [OPTION...]: the same on this build's.
pack() {
    pack_in "$build" "$@"
}
# refused WHY OPTION...: packing with OPTION fails, saying WHY (an extended regular expression),
# and writes nothing into the output directory it is given.
refused() {
    local why=$1 status=0
    shift
    pack --into "$scratch/out" "$@" || status=$?
    cat -- "$scratch/log"
    [[ $status -ne 0 ]] || fail "packing did not refuse (exit status 0)"
    tr -s ' \n' '  ' <"$scratch/log" | grep -E -q -- "$why" || fail "packing failed, but without saying: $why"
    [[ -z $(ls -A "$scratch/out" 2>/dev/null) ]] || fail "packing wrote $(ls -A "$scratch/out")"
}
# same_as_the_build DIR WHEN: DIR holds SHA256SUMS and every file it lists byte for byte as the
# build's packages directory holds them, packed WHEN.
same_as_the_build() {
    local name
    while read -r _ name; do
        cmp -- "$build/packages/$name" "$1/$name" || fail "$name differs when packed $2"
    done < <(cat -- "$build/packages/SHA256SUMS"; echo "- SHA256SUMS")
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
    refused "newest release in .* is .*not version" --changelog "$changed"
}

# packs_the_same_under_umask UMASK: packing again under UMASK, by whoever runs the tests, makes
# SHA256SUMS and every file it lists byte for byte as the build's packages directory holds
# them: the packages' modes and owners are set, not taken from the packer.
packs_the_same_under_umask() {
    umask "$1"
    pack --into "$scratch/out" || {
        cat -- "$scratch/log"
        fail "packing under umask $1 failed"
    }
    same_as_the_build "$scratch/out" "under umask $1 by $(id -un)"
}

# keeps_other_files WHERE VERSION: packing into the build's packages directory ("packages") or
# into another one (--into: "another") that holds files and a folder of the user's, and earlier
# packages of logo2dat (each of this build's, of version 1.0.0 in place of VERSION), replaces
# the packages and keeps every other file.
keeps_other_files() {
    local out args=() name
    case $1 in
    packages) out=$build/packages ;;
    another) out=$scratch/out args=(--into "$out") ;;
    *) fail "no output directory '$1'" ;;
    esac
    local users=(notes.txt "mine/picture/logo.txt" logo2dat-notes.tar.gz logo2dat_1.0.0_amd64.deb.txt)
    local earlier=()
    mapfile -t earlier < <(awk -v version="$2" '$1 == "package" && (at = index($4, version)) {
        print substr($4, 1, at - 1) "1.0.0" substr($4, at + length(version)) }' \
        "$build/release-packages.txt")
    [[ ${#earlier[@]} -gt 0 ]] || fail "no package of version $2 in $build/release-packages.txt"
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
    same_as_the_build "$out" "into a directory that holds other files"
}

# packs_under_a_missing_locale: the packages, packed under a locale that is not installed (which
# dpkg-shlibdeps' perl warns of), are made, and are those of the build's packages directory.
packs_under_a_missing_locale() {
    local locale=fr_FR.UTF-8
    if locale -a 2>/dev/null | grep -i -q -x 'fr_FR\.utf-\?8'; then
        locale=xx_XX.UTF-8  # a name no system has
    fi
    env -u LC_ALL -u LANGUAGE -u LC_MESSAGES -u LC_CTYPE LANG="$locale" \
        "${BASH:-bash}" "$packer" --into "$scratch/out" "$build/release-packages.txt" >"$scratch/log" 2>&1 || {
        cat -- "$scratch/log"
        fail "packing under LANG=$locale failed"
    }
    same_as_the_build "$scratch/out" "under LANG=$locale"
}

# refuses_the_builders_environment SOURCE_DIR: a release build takes nothing from its
# environment that would change its bytes: configured with compiler and linker flags and
# another SOURCE_DATE_EPOCH than the commit's, it refuses, naming each; packed (the build's last
# step) under a make given a variable's value, it refuses, naming MAKEFLAGS, and writes nothing.
refuses_the_builders_environment() {
    local status=0 variable
    env CFLAGS=-O0 CXXFLAGS=-fno-omit-frame-pointer CPPFLAGS=-DNDEBUG LDFLAGS=-Wl,-O1 \
        SOURCE_DATE_EPOCH=86400 "${CMAKE:-cmake}" -S "$1" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release \
        -DLOGO2DAT_RELEASE=ON -DLOGO2DAT_PACKAGES=ON -DBUILD_TESTING=OFF >"$scratch/log" 2>&1 || status=$?
    cat -- "$scratch/log"
    [[ $status -ne 0 ]] || fail "a release build configured with flags and a date of the environment's"
    for variable in CFLAGS=-O0 CXXFLAGS=-fno-omit-frame-pointer CPPFLAGS=-DNDEBUG LDFLAGS=-Wl,-O1 \
        SOURCE_DATE_EPOCH=86400; do
        grep -q -F -- "$variable" "$scratch/log" || fail "configure refused, but did not name $variable"
    done
    refused_with "MAKEFLAGS='w -j4 -- CXX_FLAGS=-O0'" env MAKEFLAGS="w -j4 -- CXX_FLAGS=-O0"
}
# needs_no_emulator_without_tests SOURCE_DIR TARGET...: each cross TARGET's build without tests,
# as the rebuild of a release configures it (packaging/verify-release.sh), configures where no
# wine and no qemu is on PATH (a directory of links to every other program on it).
needs_no_emulator_without_tests() {
    local source=$1 target dir name bin
    bin=$(realpath -- "$scratch")/bin
    shift
    mkdir -- "$bin"
    IFS=: read -r -a dirs <<<"$PATH"
    for dir in "${dirs[@]}"; do
        for name in "$dir"/*; do
            [[ -x $name && ! -d $name ]] || continue
            case ${name##*/} in wine* | qemu-*) continue ;; esac
            [[ -e $bin/${name##*/} ]] || ln -s -- "$name" "$bin/${name##*/}"
        done
    done
    ! PATH=$bin command -v wine qemu-aarch64 qemu-arm >/dev/null || fail "an emulator is still on PATH"
    for target in "$@"; do
        PATH=$bin "${CMAKE:-cmake}" -S "$source" -B "$scratch/$target" \
            -DCMAKE_TOOLCHAIN_FILE="$source/cmake/$target.cmake" -DCMAKE_BUILD_TYPE=Release \
            -DLOGO2DAT_RELEASE=ON -DLOGO2DAT_TARGET="$target" -DBUILD_TESTING=OFF \
            >"$scratch/log" 2>&1 || { cat -- "$scratch/log"; fail "$target's build without tests needs what PATH lacks"; }
        printf '%s: configured without wine and qemu\n' "$target"
    done
}
# refused_with WHY COMMAND...: packing run by COMMAND (env, say) fails, saying WHY (a fixed
# text), and writes nothing into the output directory it is given.
refused_with() {
    local why=$1 status=0
    shift
    "$@" "${BASH:-bash}" "$packer" --into "$scratch/out" "$build/release-packages.txt" >"$scratch/log" 2>&1 ||
        status=$?
    cat -- "$scratch/log"
    [[ $status -ne 0 ]] || fail "packing did not refuse (exit status 0)"
    grep -q -F -- "$why" "$scratch/log" || fail "packing failed, but without saying: $why"
    [[ -z $(ls -A "$scratch/out" 2>/dev/null) ]] || fail "packing wrote $(ls -A "$scratch/out")"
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

# build_release BUILD_DIR SOURCE_DIR TARGET: configure SOURCE_DIR's release in BUILD_DIR, with
# no tests and the programs and packages of release target TARGET alone (the native one, which
# needs no nested build), and build it, which packs them into BUILD_DIR/packages.
build_release() {
    "${CMAKE:-cmake}" -S "$2" -B "$1" -DCMAKE_BUILD_TYPE=Release -DLOGO2DAT_RELEASE=ON \
        -DLOGO2DAT_PACKAGES=ON -DBUILD_TESTING=OFF -DLOGO2DAT_PACKED_TARGETS="$3" \
        >"$scratch/log" 2>&1 || { cat -- "$scratch/log"; fail "configure of $2 failed"; }
    "${CMAKE:-cmake}" --build "$1" >"$scratch/log" 2>&1 ||
        { cat -- "$scratch/log"; fail "the build of $2 failed"; }
}

# commit_later SOURCE_DIR CLONE DAYS MESSAGE: an empty commit in CLONE, made DAYS days after
# SOURCE_DIR's HEAD.
commit_later() {
    local when=$(($(git -C "$1" log -1 --format=%ct) + $3 * 86400))
    GIT_AUTHOR_DATE="@$when +0000" GIT_COMMITTER_DATE="@$when +0000" \
        git -C "$2" -c user.name=logo2dat -c user.email=logo2dat@users.noreply.invalid \
        commit --quiet --allow-empty -m "$4"
}

# a_crlf_clone_with_spaces_packs_the_same SOURCE_DIR TARGET: a clone with core.autocrlf=true, in
# a path with spaces, packs TARGET's packages, the source archive, TOOLCHAIN and SHA256SUMS byte
# for byte as a plain clone of the same commit does.
a_crlf_clone_with_spaces_packs_the_same() {
    local commit plain=$scratch/plain crlf="$scratch/a path with spaces/logo2dat" name same_listing
    commit=$(work_tree_commit "$1")
    clone_of "$1" "$commit" "$plain"
    clone_of "$1" "$commit" "$crlf" core.autocrlf=true
    build_release "$plain/build" "$plain" "$2"
    build_release "$crlf/build" "$crlf" "$2"
    same_listing=$(cd "$plain/build/packages" && ls -A)
    [[ $(cd "$crlf/build/packages" && ls -A) == "$same_listing" ]] ||
        fail "the clones packed $(ls -A "$crlf/build/packages") and $same_listing"
    for name in $same_listing; do
        cmp -- "$plain/build/packages/$name" "$crlf/build/packages/$name" ||
            fail "$name differs when packed in a clone with core.autocrlf=true, in a path with spaces"
    done
}

# signs_with_a_key: packing with a key, a throw-away one made here, signs SHA256SUMS
# (SHA256SUMS.asc) and puts its public key beside it (logo2dat-signing-key.gpg), naming its
# fingerprint; the list verifies as docs/releasing.md tells a user, with that key alone, and
# fails to once SHA256SUMS is changed; packing again without a key leaves it unsigned.
signs_with_a_key() {
    local key out=$scratch/out
    # Short paths, for gpg-agent's socket: the packer's keys.
    GNUPGHOME=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-packer.XXXXXX")
    export GNUPGHOME
    trap 'gpgconf --kill all; rm -rf -- "$scratch" "$GNUPGHOME"' EXIT
    gpg --batch --quiet --passphrase '' --quick-gen-key 'logo2dat test <test@logo2dat.invalid>' \
        ed25519 sign never || fail "gpg could not make a key"
    key=$(gpg --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
    pack --into "$out" --signing-key "$key" || { cat -- "$scratch/log"; fail "packing with a key failed"; }
    cat -- "$scratch/log"
    [[ -f $out/SHA256SUMS.asc ]] || fail "packing with a key made no SHA256SUMS.asc"
    [[ -f $out/logo2dat-signing-key.gpg ]] || fail "packing with a key made no logo2dat-signing-key.gpg"
    grep -q -F "signed by the key $key" "$scratch/log" || fail "packing did not name the fingerprint $key"
    # As the user does, who has the key file alone: gpgv reads no keyring of theirs.
    local user
    user=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-user.XXXXXX")
    (cd "$out" && GNUPGHOME=$user gpgv --keyring ./logo2dat-signing-key.gpg SHA256SUMS.asc SHA256SUMS) ||
        { rm -rf -- "$user"; fail "SHA256SUMS.asc does not verify with logo2dat-signing-key.gpg"; }
    printf '%s\n' "0000000000000000000000000000000000000000000000000000000000000000  a-swapped.deb" \
        >>"$out/SHA256SUMS"
    ! (cd "$out" && GNUPGHOME=$user gpgv --keyring ./logo2dat-signing-key.gpg SHA256SUMS.asc SHA256SUMS) \
        2>/dev/null || { rm -rf -- "$user"; fail "SHA256SUMS.asc verifies a changed SHA256SUMS"; }
    rm -rf -- "$user"
    pack --into "$out" --signing-key '' || { cat -- "$scratch/log"; fail "packing without a key failed"; }
    [[ ! -e $out/SHA256SUMS.asc && ! -e $out/logo2dat-signing-key.gpg ]] ||
        fail "packing without a key left a signature of other checksums, or its key"
}

# a_failed_signing_leaves_no_release: where packing with a key cannot sign (a key that is not
# there), it fails, and the output directory, which held an earlier packing, holds no release
# that could pass for this one: no package of logo2dat, no SHA256SUMS, no TOOLCHAIN; the user's
# own file stays.
a_failed_signing_leaves_no_release() {
    local out=$scratch/out status=0 left
    GNUPGHOME=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-packer.XXXXXX")
    export GNUPGHOME
    trap 'gpgconf --kill all; rm -rf -- "$scratch" "$GNUPGHOME"' EXIT
    pack --into "$out" || { cat -- "$scratch/log"; fail "packing without a key failed"; }
    printf 'mine\n' >"$out/notes.txt"
    pack --into "$out" --signing-key 0123456789ABCDEF0123456789ABCDEF01234567 || status=$?
    cat -- "$scratch/log"
    [[ $status -ne 0 ]] || fail "packing with a key that is not there did not fail"
    left=$(ls -A -- "$out")
    [[ $left == notes.txt ]] || fail "a failed signing left in the output directory: $left"
}

# a_new_commit_is_refused_until_built SOURCE_DIR TARGET: after a commit, packing a build
# configured at the commit before refuses, naming the command that builds it, and writes
# nothing; that build (of TARGET's packages alone here) configures it for the new commit and
# packs it, in place of the packages of the commit before.
a_new_commit_is_refused_until_built() {
    local clone=$scratch/clone status=0 hash path strays=()
    clone_of "$1" "$(work_tree_commit "$1")" "$clone"
    build_release "$clone/build" "$clone" "$2"
    # A day later: a commit made on a release's own day is that release again, and its
    # packages' names would not name it.
    commit_later "$1" "$clone" 1 "A new commit"
    hash=$(git -C "$clone" rev-parse --short=7 HEAD)
    pack_in "$clone/build" --into "$scratch/out" || status=$?
    cat -- "$scratch/log"
    [[ $status -ne 0 ]] || fail "packing the new commit with the old configuration did not refuse"
    tr -s ' \n' '  ' <"$scratch/log" | grep -q -F "configured at commit" ||
        fail "packing failed, but without saying that the build is of another commit"
    tr -s ' \n' '  ' <"$scratch/log" | grep -q -F "cmake --build --preset release" ||
        fail "packing refused, but without the command to run"
    [[ -z $(ls -A "$scratch/out" 2>/dev/null) ]] || fail "packing wrote $(ls -A "$scratch/out")"
    "${CMAKE:-cmake}" --build "$clone/build" >"$scratch/log" 2>&1 ||
        { cat -- "$scratch/log"; fail "the build after the commit failed"; }
    ls -A -- "$clone/build/packages"
    ls -- "$clone/build/packages"/*"$hash"*.deb >/dev/null || fail "the build after the commit packed no .deb of commit $hash"
    (cd "$clone/build/packages" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not hold"
    for path in "$clone/build/packages"/*; do
        [[ $path == *"$hash"* || ${path##*/} == SHA256SUMS || ${path##*/} == TOOLCHAIN ]] ||
            strays+=("${path##*/}")
    done
    [[ ${#strays[@]} -eq 0 ]] || fail "packages of the commit before are left beside those of $hash: ${strays[*]}"
}

# a_later_commit_is_a_snapshot SOURCE_DIR RELEASE DAYS TARGET LINTIAN...: a commit made DAYS
# days after the source's (its work tree, as git stash create records it), on a day after the
# release, packs as a snapshot: its .deb's version names the commit's day and hash, sorts after
# RELEASE, and passes LINTIAN (the command, as the package tests run it). Only TARGET's
# packages are made, by a build of its programs alone.
a_later_commit_is_a_snapshot() {
    local source=$1 release=$2 days=$3 clone=$scratch/clone when hash version deb
    shift 3
    clone_of "$source" "$(work_tree_commit "$source")" "$clone"
    commit_later "$source" "$clone" "$days" "A later commit"
    when=$(git -C "$clone" log -1 --format=%ct)
    hash=$(git -C "$clone" rev-parse HEAD)
    version=$release+git$(date -u -d "@$when" +%Y%m%d).${hash:0:7}
    build_release "$clone/build" "$clone" "$1"
    shift
    ls -- "$clone/build/packages"
    deb=$(ls -- "$clone/build/packages"/*.deb)
    [[ $(dpkg-deb --field "$deb" Version) == "$version" ]] ||
        fail "$deb: version $(dpkg-deb --field "$deb" Version), not $version"
    dpkg --compare-versions "$version" gt "$release" || fail "$version does not sort after $release"
    "$@" "$deb" || fail "lintian refuses the .deb of a commit made $days days later"
}

case $check in
refuses_another_changelog | refuses_the_builders_environment | needs_no_emulator_without_tests |\
    packs_the_same_under_umask | signs_with_a_key |\
    a_failed_signing_leaves_no_release |\
    keeps_other_files | packs_under_a_missing_locale |\
    a_later_commit_is_a_snapshot | a_crlf_clone_with_spaces_packs_the_same | a_new_commit_is_refused_until_built)
    "$check" "$@"
    ;;
*)
    echo "${0##*/}: no check '$check'" >&2
    exit 2
    ;;
esac
