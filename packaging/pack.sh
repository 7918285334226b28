#!/usr/bin/env bash
# pack.sh [--into DIR] [--signing-key KEY] [--changelog FILE] RELEASE_PACKAGES
#
# Makes the release packages of a build from the files it has built, as RELEASE_PACKAGES
# (BUILD_DIR/release-packages.txt, which its configure step writes: packaging/packages.cmake)
# lists them, into its packages directory or DIR: each package from a tree staged for it, in
# one step of the tool that owns its format (GNU tar and gzip, Info-ZIP's zip, dpkg-deb); the
# source archive (git archive), in a clone; TOOLCHAIN (record-toolchain.sh); and SHA256SUMS,
# with SHA256SUMS.asc and the public key, logo2dat-signing-key.gpg, where a key signs it (the
# build's LOGO2DAT_SIGNING_KEY, or KEY; an empty KEY signs nothing). A signing that fails
# leaves no release in the output directory, new or earlier. The release build's build step
# runs it; it builds nothing itself.
#
# Whoever packs, under any umask, locale or time zone, makes the same bytes: every entry is
# root's, 0755 (directories and programs) or 0644, at the commit's time. Packing refuses a
# changelog (CHANGELOG.md, or FILE) whose newest release is not the version packed, and, in a
# clone, a source at another commit than the one the build was configured at. Of the output
# directory only earlier packages of logo2dat, of any version, go: it may hold anything else.
set -euo pipefail
shopt -s inherit_errexit nullglob
# sort, dpkg's tools and date under the C locale, which is always there; zip's DOS times in UTC.
export LC_ALL=C TZ=UTC
unset TAR_OPTIONS GZIP ZIPOPT DPKG_DEB_COMPRESSOR_TYPE DPKG_DEB_COMPRESSOR_LEVEL

fail() {
    printf 'pack.sh: %s\n' "$*" >&2
    exit 1
}

into='' key='' key_given='' changelog=''
while [[ $# -gt 1 ]]; do
    case $1 in
    --into) into=$2 ;;
    --signing-key) key=$2 key_given=1 ;;
    --changelog) changelog=$2 ;;
    *) break ;;
    esac
    shift 2
done
if [[ $# -ne 1 || $1 == -* ]]; then
    echo "usage: ${0##*/} [--into DIR] [--signing-key KEY] [--changelog FILE] RELEASE_PACKAGES" >&2
    exit 2
fi
listing=$1
[[ -f $listing ]] || fail "$listing not found: configure the release build first (cmake --preset release)"

# --- What the build configured ---------------------------------------------------------------

declare -A setting=() kind=() file=() inside=() control=() entries=() tool=()
ids=() builds=() toolchain_packages=() package=''
while read -r keyword rest; do
    case $keyword in
    '' | \#*) ;;
    package)
        read -r package kind_of file_of inside_of <<<"$rest"
        ids+=("$package") kind[$package]=$kind_of file[$package]=$file_of inside[$package]=$inside_of
        ;;
    file) entries[$package]+=$rest$'\n' ;;
    control) control[$package]=$rest ;;
    build) builds+=("$rest") ;;
    toolchain_package) toolchain_packages+=("$rest") ;;
    tool) tool[${rest%% *}]=${rest#* } ;;
    *) setting[$keyword]=$rest ;;
    esac
done <"$listing"
version=${setting[version]} epoch=${setting[epoch]} commit=${setting[commit]}
source_dir=${setting[source_dir]} build_dir=${setting[build_dir]}
output=${into:-${setting[output_dir]}}
changelog=${changelog:-${setting[changelog]}}
[[ -n $key_given ]] || key=${setting[signing_key]}

# Each tool that makes the packages' bytes runs where the build found it, whose package
# TOOLCHAIN names, whatever PATH says.
for name in tar gzip zip dpkg-deb md5sum sha256sum awk git; do
    [[ -n ${tool[$name]:-} ]] || continue
    eval "$name() { \"\${tool[$name]}\" \"\$@\"; }"
done

# --- What packing refuses --------------------------------------------------------------------

# What make runs the build with, the programs included: no flags or make options of the
# builder's (a variable given in MAKEFLAGS overrides those of CMake's makefiles).
"${setting[cmake]:-cmake}" -DEPOCH="$epoch" -DCALLERS_EPOCH="${SOURCE_DATE_EPOCH:-}" \
    -P "$source_dir/packaging/builder-environment.cmake" || fail "the build's environment is refused (above)"

# The .deb's changelog ends with the notes of the version of project(), which a snapshot
# follows: packed after CHANGELOG.md has moved on, or before its entry is written, a package
# would ship another version's notes as its newest.
newest=$(grep -m 1 -E '^## \[[^]]+\] - ' -- "$changelog" || true)
[[ $newest =~ ^"## [${setting[release]}] - "[0-9]+-[0-9]+-[0-9]+$ ]] ||
    fail "the newest release in $changelog is '$newest', not version ${setting[release]}, which is" \
        "being packed: write its entry, or set the version in project()"
# Every version and date in the packages, and the source archive, are the configured commit's,
# and the programs are those of the last build: after a new commit, the build configures again
# and packs it.
if [[ ${setting[in_a_clone]} == TRUE ]]; then
    head=$(git -C "$source_dir" rev-parse HEAD) || fail "git finds no commit in $source_dir"
    [[ $head == "$commit" ]] ||
        fail "$source_dir is at commit $head, but $build_dir was configured at commit $commit:" \
            "build it, which configures it for the new commit and packs that:" \
            "cmake --build --preset release (for a build elsewhere, cmake --build $build_dir)"
fi
for package in "${ids[@]}"; do
    while read -r _ _ source; do
        [[ -z $source || -f $source ]] ||
            fail "$source is not there: build the release first (cmake --build --preset release)"
    done <<<"${entries[$package]:-}"
done

# --- The packages, made in a directory of this run's ------------------------------------------

scratch=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-pack.XXXXXX")
parts=()  # the new files in the output directory, under the names they have until all are there
trap 'rm -rf -- "$scratch" "${parts[@]}"' EXIT
out=$scratch/out
mkdir -- "$out"

# stage PACKAGE TREE: the files of PACKAGE in TREE, each with its mode.
stage() {
    local mode path source
    mkdir -- "$2"
    while read -r mode path source; do
        [[ -n $path ]] || continue
        mkdir -p -- "$2/${path%/*}"
        cp -- "$source" "$2/$path"
        chmod -- "$mode" "$2/$path"
    done <<<"${entries[$1]}"
}
# settle TREE: every directory of TREE 0755, without the set-group-ID bit a directory may take
# from its parent, and every entry at the commit's time, whoever packs under whatever umask.
settle() {
    find "$1" -type d -exec chmod 00755 {} +
    find "$1" -exec touch -h -d "@$epoch" {} +
}

# deb PACKAGE TREE OUT: TREE, staged under usr/, as a .deb, with its md5sums and its control
# file, whose Depends dpkg-shlibdeps gives (failing on any warning, which means Depends may lack
# something) and whose Installed-Size is counted as dpkg-gencontrol counts it: each file's size
# in KiB rounded up, and 1 for every other entry and for the top, on any file system.
deb() {
    local tree=$2 depends size text
    mkdir -p -- "$tree/DEBIAN" "$scratch/shlibdeps/debian"
    : >"$scratch/shlibdeps/debian/control"
    depends=$(cd "$scratch/shlibdeps" &&
        DPKG_SHLIBDEPS=${tool[dpkg-shlibdeps]:-dpkg-shlibdeps} \
            bash "$source_dir/packaging/dpkg-shlibdeps-strict.sh" -O "$tree/${inside[$1]}") ||
        fail "${file[$1]}: dpkg-shlibdeps failed (above)"
    depends=$(sed -n 's/^shlibs:Depends=//p' <<<"$depends")
    [[ -n $depends ]] || fail "${file[$1]}: dpkg-shlibdeps gave no Depends"
    size=$(cd "$tree" && find . -mindepth 1 -path ./DEBIAN -prune -o -printf '%y %s\n' |
        awk '$1 == "f" { kib += int(($2 + 1023) / 1024); next } { kib++ } END { print kib + 1 }')
    (cd "$tree" && find usr -type f | sort | xargs -d '\n' "${tool[md5sum]:-md5sum}" --) >"$tree/DEBIAN/md5sums"
    IFS= read -r -d '' text <"${control[$1]}" || true
    text=${text/@DEPENDS@/$depends}
    printf '%s' "${text/@INSTALLED_SIZE@/$size}" >"$tree/DEBIAN/control"
    chmod 0644 -- "$tree/DEBIAN/control" "$tree/DEBIAN/md5sums"
    settle "$tree"
    SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$tree" "$3" >/dev/null
}

made=()
for package in "${ids[@]}"; do
    name=${file[$package]} tree=$scratch/$package
    [[ ${kind[$package]} != source ]] || continue
    stage "$package" "$tree"
    top=${name%.tar.gz}
    top=${top%.zip}
    case ${kind[$package]} in
    tarball)
        settle "$tree"
        (cd "$tree" && tar --create --format=ustar --sort=name --owner=root:0 --group=root:0 \
            --mtime="@$epoch" -- "$top") | gzip -9n >"$out/$name"
        ;;
    zip)
        # Info-ZIP's zip without extra fields (-X): no Unix owner, only the DOS time.
        settle "$tree"
        (cd "$tree" && find "$top" | sort | zip -X -9 -q "$out/$name" -@)
        ;;
    deb) deb "$package" "$tree" "$out/$name" ;;
    *) fail "$listing: no package kind '${kind[$package]}'" ;;
    esac
    made+=("$name")
done

# TOOLCHAIN, the Debian packages and versions the bytes of the packages depend on, for whoever
# rebuilds the release (verify-release.sh) to tell a difference of the toolchain from one of
# the source.
bash "$source_dir/packaging/record-toolchain.sh" "$listing" >"$out/TOOLCHAIN" ||
    fail "record-toolchain.sh failed (above): TOOLCHAIN needs dpkg and the packages it names"
made+=(TOOLCHAIN)

# The source archive: git archive of the commit, whose entries are root's at the commit's time,
# whatever the packer's git configuration (tar.umask would make the files 0664, core.autocrlf
# or an attributes file could change line ends).
for package in "${ids[@]}"; do
    [[ ${kind[$package]} == source ]] || continue
    name=${file[$package]}
    git -C "$source_dir" -c tar.umask=022 -c core.autocrlf=false -c core.eol=lf \
        -c core.attributesFile=/dev/null archive --format=tar --prefix="logo2dat-$version/" \
        "$commit" | gzip -9n >"$out/$name" || fail "$name: git archive of $commit failed"
    changes=$(git -C "$source_dir" status --porcelain --untracked-files=no)
    [[ -z $changes ]] || printf 'pack.sh: warning: %s holds commit %s, without the changes not committed in %s:\n%s\n' \
        "$name" "$commit" "$source_dir" "$changes" >&2
    made+=("$name")
done

# literally TEXT: TEXT as an extended regular expression that matches it alone.
literally() {
    sed 's/[][\\.^$*+?(){}|]/\\&/g' <<<"$1"
}
# The earlier packages: a name made with any Debian-native version in place of this one.
patterns=()
version_pattern=$(literally "$version")
for package in "${ids[@]}"; do
    pattern=$(literally "${file[$package]}")
    patterns+=("^${pattern//"$version_pattern"/"[0-9][0-9A-Za-z.+~]*"}\$")
done
# The files that say what a release is beside its packages: the record of the toolchain, the
# list, its signature and the public key that makes it.
key_file=logo2dat-signing-key.gpg
release_files=(TOOLCHAIN SHA256SUMS SHA256SUMS.asc "$key_file")
# remove_earlier: the earlier packages and release files of the output directory.
remove_earlier() {
    local entry pattern
    [[ -d $output ]] || return 0
    for entry in "$output"/*; do
        [[ -f $entry && ! -L $entry ]] || continue
        for pattern in "${patterns[@]}"; do
            if [[ ${entry##*/} =~ $pattern ]]; then
                rm -f -- "$entry"
                break
            fi
        done
    done
    rm -f -- "${release_files[@]/#/$output/}"
}

(cd "$out" && sha256sum -- "${made[@]}") >"$out/SHA256SUMS"
signature=()
if [[ -n $key ]]; then
    # Where the release was to be signed and is not, an earlier one left in the output directory
    # would pass for it: it goes too.
    signing_failed() {
        remove_earlier
        fail "$* Nothing is left in $output of this packing or an earlier one."
    }
    command -v gpg >/dev/null ||
        signing_failed "gpg not found: signing SHA256SUMS with the key $key needs it (Debian: gpg)."
    gpg --batch --yes --local-user "$key" --armor --detach-sign --output "$out/SHA256SUMS.asc" \
        "$out/SHA256SUMS" || signing_failed "gpg could not sign SHA256SUMS with the key $key: is it" \
        "a secret key of gpg --list-secret-keys?"
    # The public key, which a user gives gpgv (gpgv --keyring ./logo2dat-signing-key.gpg) so
    # that no other key of theirs can vouch for the list; and its fingerprint, to publish.
    fingerprint=$(gpg --batch --with-colons --list-secret-keys -- "$key" |
        awk -F: '$1 == "fpr" { print $10; exit }') || true
    [[ -n $fingerprint ]] || signing_failed "gpg finds no fingerprint of the key $key."
    gpg --batch --export --export-options export-minimal -- "$fingerprint" >"$out/$key_file" ||
        signing_failed "gpg could not export the public key $fingerprint."
    mkdir -m 700 -- "$scratch/gnupg"
    GNUPGHOME=$scratch/gnupg gpgv --keyring "$out/$key_file" -- "$out/SHA256SUMS.asc" \
        "$out/SHA256SUMS" 2>"$scratch/gpgv.log" || {
        cat -- "$scratch/gpgv.log" >&2
        signing_failed "the signature does not verify with the exported key $fingerprint (above)."
    }
    signature=(SHA256SUMS.asc "$key_file")
fi

# --- Into the output directory ----------------------------------------------------------------

mkdir -p -- "$output"
made+=(SHA256SUMS "${signature[@]}")
for name in "${made[@]}"; do
    parts+=("$output/.$name.part")
    cp -- "$out/$name" "$output/.$name.part"
done
# A signature of earlier checksums goes with them.
remove_earlier
for name in "${made[@]}"; do
    mv -f -- "$output/.$name.part" "$output/$name"
done
parts=()
printf 'pack.sh: into %s: %s\n' "$output" "${made[*]}"
if [[ -n $key ]]; then
    printf 'pack.sh: SHA256SUMS is signed by the key %s: publish this fingerprint where users read it, beside %s\n' \
        "$fingerprint" "$key_file"
fi
