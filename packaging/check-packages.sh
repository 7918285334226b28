#!/usr/bin/env bash
# check-packages.sh CHECK BUILD_DIR VERSION SOURCE_DIR [ARG...]
#
# One check of the release packages in BUILD_DIR/packages, as a user gets them; each is a test
# of its own (tests/packages/CMakeLists.txt). BUILD_DIR/release-packages.txt, what the build
# packs (packaging/pack.sh), names them, one a line: "package PACKAGE KIND FILE PROGRAM",
# PACKAGE the name the tests give it, KIND tarball, deb, zip or source, PROGRAM the program's
# path inside. "unpack" unpacks each into BUILD_DIR/unpacked/PACKAGE, where the other checks
# look; "holds_the_programs" compares the programs of a build with those packed. lintian checks
# the rest of the .debs.
set -euo pipefail
shopt -s inherit_errexit

if [[ $# -lt 4 ]]; then
    echo "usage: ${0##*/} CHECK BUILD_DIR VERSION SOURCE_DIR [ARG...]" >&2
    exit 2
fi
check=$1 build=$2 version=$3 source_dir=$4
shift 4
export LC_ALL=C TZ=UTC
unset TAR_OPTIONS

packages=$build/packages
unpacked=$build/unpacked
fixture=$source_dir/tests/fixtures/example
example=$source_dir/examples/logo.txt
# The examples every package carries, as the source has them: the picture, the boot sector and
# the DOS program.
examples=(examples/logo.txt examples/boot/boot.asm examples/dos/logo.asm)

ids=()
declare -A kind=() file=() program=()
packed_version=''
if [[ -f $build/release-packages.txt ]]; then
    while read -r keyword id package_kind package_file package_program; do
        if [[ $keyword == package ]]; then
            ids+=("$id")
            kind[$id]=$package_kind file[$id]=$package_file program[$id]=$package_program
        elif [[ $keyword == version ]]; then
            packed_version=$id
        fi
    done <"$build/release-packages.txt"
fi

fail() {
    printf 'FAIL: %s\n' "$*"
    exit 1
}
# same_text WHAT EXPECTED ACTUAL: compares two texts, showing a diff when they differ.
same_text() {
    diff -u --label "expected $1" --label "actual $1" <(printf '%s\n' "$2") <(printf '%s\n' "$3") ||
        fail "$1 differs (see above)"
}
same_file() { # what expected actual
    cmp -- "$2" "$3" || fail "$1 is not as expected"
}
# with_crlf FILE: FILE with CR LF line ends, as the zip's texts have them.
with_crlf() {
    "${CMAKE:-cmake}" -DINPUT="$1" -DOUTPUT=/dev/stdout -P "$source_dir/packaging/crlf.cmake"
}
# of_kind KIND: the packages of KIND, one a line.
of_kind() {
    local id
    for id in "${ids[@]}"; do
        [[ ${kind[$id]} != "$1" ]] || printf '%s\n' "$id"
    done
}
# first_of_kind KIND: the first package of KIND. (Not of_kind piped to head, which may close
# the pipe before of_kind has written its last line: under pipefail, a silent failure.)
first_of_kind() {
    local id
    for id in "${ids[@]}"; do
        if [[ ${kind[$id]} == "$1" ]]; then
            printf '%s\n' "$id"
            return
        fi
    done
}
# top ID: the directory a tarball's or zip's files are under, named as the package.
top() {
    local name=${file[$1]}
    name=${name%.tar.gz}
    printf '%s\n' "${name%.zip}"
}

unpack() { # the packages, which the build step makes
    local id
    for id in "${ids[@]}"; do
        [[ -f $packages/${file[$id]} ]] ||
            fail "no ${file[$id]} in $packages: the build makes the packages (cmake --build --preset release)"
    done
    rm -rf -- "$unpacked"
    for id in "${ids[@]}"; do
        mkdir -p "$unpacked/$id"
        case ${kind[$id]} in
        zip) unzip -q "$packages/${file[$id]}" -d "$unpacked/$id" ;;
        tarball | source) tar -xzf "$packages/${file[$id]}" -C "$unpacked/$id" ;;
        deb) dpkg-deb -x "$packages/${file[$id]}" "$unpacked/$id" ;;
        esac
    done
}

# cannot_run WHY: the check skips (status 77), or fails where every test must run
# (LOGO2DAT_REQUIRE_EVERY_TEST=1, as in CI).
cannot_run() {
    if [[ ${LOGO2DAT_REQUIRE_EVERY_TEST:-} == 1 ]]; then
        fail "cannot run, and LOGO2DAT_REQUIRE_EVERY_TEST=1: $*"
    fi
    printf 'SKIPPED: %s\n' "$*"
    exit 77
}

# holds_the_programs PACKAGE=PROGRAM...: each PACKAGE of the release in BUILD_DIR holds PROGRAM,
# byte for byte: the program that a build's tests run is the one its packages ship. Skipped
# where the release has not packed (the cross build alone, without the release build that
# nests it).
holds_the_programs() {
    local pair id path
    [[ -n $packed_version ]] ||
        cannot_run "no release packed in $build (no release-packages.txt): the programs this" \
            "build tests are compared with those the release build packs, after" \
            "cmake --workflow --preset release, which builds this build too"
    [[ $packed_version == "$version" ]] ||
        fail "the release in $build packs version $packed_version, but this build is version" \
            "$version: build the release again (cmake --build --preset release)"
    packed=$(mktemp "${TMPDIR:-/tmp}/logo2dat-packed.XXXXXX")
    trap 'rm -f -- "$packed"' EXIT
    for pair in "$@"; do
        id=${pair%%=*} path=${pair#*=}
        [[ -n ${file[$id]:-} ]] || fail "the release in $build packs no $id"
        [[ -f $packages/${file[$id]} ]] ||
            cannot_run "no ${file[$id]} in $packages: the release build has not packed yet"
        case ${kind[$id]} in
        tarball) tar -xzOf "$packages/${file[$id]}" -- "${program[$id]}" ;;
        zip) unzip -p -- "$packages/${file[$id]}" "${program[$id]}" ;;
        deb) dpkg-deb --fsys-tarfile "$packages/${file[$id]}" | tar -xO -- "./${program[$id]}" ;;
        *) fail "$id: a ${kind[$id]} holds no program" ;;
        esac >"$packed" || fail "${file[$id]}: no ${program[$id]} in it"
        cmp -- "$packed" "$path" || fail "${file[$id]}'s ${program[$id]} is not $path, the program this build tests"
        printf '%s holds %s\n' "${file[$id]}" "$path"
    done
}

checksums() {
    local names=() id signature=()
    for id in "${ids[@]}"; do
        names+=("${file[$id]}")
    done
    # Signed where the packer gave a key, by the key beside it alone.
    if [[ -f $packages/SHA256SUMS.asc ]]; then
        signature=(SHA256SUMS.asc logo2dat-signing-key.gpg)
        gpgv --keyring "$packages/logo2dat-signing-key.gpg" -- "$packages/SHA256SUMS.asc" \
            "$packages/SHA256SUMS" || fail "SHA256SUMS.asc is no good signature of SHA256SUMS"
    fi
    same_text "files in $packages" \
        "$(printf '%s\n' SHA256SUMS "${signature[@]}" TOOLCHAIN "${names[@]}" | sort)" "$(ls -A "$packages")"
    same_text "files named in SHA256SUMS" "$(printf '%s\n' TOOLCHAIN "${names[@]}" | sort)" \
        "$(awk '{ print $2 }' "$packages/SHA256SUMS" | sort)"
    (cd "$packages" && sha256sum --check --strict SHA256SUMS)
}

# expected TIME PATH...: "PATH MODE TIME" for each PATH, sorted: PATH/ is a directory (0755),
# PATH* a program (0755; the * is not part of the name), any other a file (0644).
expected() {
    local when=$1 path
    shift
    for path in "$@"; do
        case $path in
        */) printf '%s drwxr-xr-x %s\n' "$path" "$when" ;;
        *\*) printf '%s -rwxr-xr-x %s\n' "${path%\*}" "$when" ;;
        *) printf '%s -rw-r--r-- %s\n' "$path" "$when" ;;
        esac
    done | sort
}
# "PATH MODE TIME" of every entry owned by 0:0 in the tar listings on standard input, sorted.
tar_entries() {
    awk '$2 == "0/0" { print $6, $1, $4, $5 }' | sort
}

# Every entry with its mode, owner (root) and time (the commit's: SOURCE_DATE_EPOCH).
modes_owners_times() {
    local epoch=${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH must be the commit time} when id t package
    local d=./usr u=./usr/share/doc/logo2dat list="tar --numeric-owner --full-time -tv"
    when=$(date -u -d "@$epoch" '+%F %T')
    for id in $(of_kind tarball); do
        t=$(top "$id") package=$packages/${file[$id]}
        same_text "entries of ${file[$id]}" "$(expected "$when" "$t/" "$t/bin/" "$t/bin/logo2dat*" \
            "$t/examples/" "$t/examples/logo.txt" "$t/examples/boot/" "$t/examples/boot/boot.asm" \
            "$t/examples/dos/" "$t/examples/dos/logo.asm" "$t/share/" "$t/share/doc/" "$t/share/doc/logo2dat/" \
            "$t/share/doc/logo2dat/CHANGELOG.md" "$t/share/doc/logo2dat/LICENSE" \
            "$t/share/doc/logo2dat/README.md" "$t/share/doc/logo2dat/THIRD-PARTY-NOTICES" \
            "$t/share/man/" "$t/share/man/man1/" \
            "$t/share/man/man1/logo2dat.1")" "$($list -zf "$package" | tar_entries)"
    done
    for id in $(of_kind deb); do
        package=$packages/${file[$id]}
        same_text "entries of ${file[$id]}" "$(expected "$when" ./ ./ ./control ./md5sums "$d/" \
            "$d/bin/" "$d/bin/logo2dat*" "$d/share/" "$d/share/doc/" "$u/" "$u/changelog.gz" \
            "$u/copyright" "$u/examples/" "$u/examples/logo.txt" "$u/examples/boot/" \
            "$u/examples/boot/boot.asm" "$u/examples/dos/" "$u/examples/dos/logo.asm" "$d/share/man/" \
            "$d/share/man/man1/" "$d/share/man/man1/logo2dat.1.gz")" \
            "$({ dpkg-deb --fsys-tarfile "$package" | $list &&
                dpkg-deb --ctrl-tarfile "$package" | $list; } | tar_entries)"
    done
    # The zip's times are DOS times, in UTC and two-second steps: the epoch rounded up, as
    # Info-ZIP's zip rounds.
    for id in $(of_kind zip); do
        t=$(top "$id") package=$packages/${file[$id]}
        same_text "entries of ${file[$id]}" \
            "$(expected "$(date -u -d "@$((epoch + epoch % 2))" '+%Y%m%d.%H%M%S')" \
            "$t/" "$t/LICENSE.txt" "$t/README.txt" "$t/THIRD-PARTY-NOTICES.txt" "$t/examples/" \
            "$t/examples/logo.txt" "$t/examples/boot/" "$t/examples/boot/boot.asm" "$t/examples/dos/" \
            "$t/examples/dos/logo.asm" "$t/logo2dat.exe*")" \
            "$(zipinfo -T "$package" | awk 'length($1) == 10 && $1 ~ /^[-d][-r]/ { print $NF, $1, $(NF - 1) }' |
                sort)"
        # No extra field: no packer's uid and gid (Unix UID/GID), no other time (UT).
        same_text "extra fields in ${file[$id]}" "" \
            "$(zipinfo -v "$package" | grep -E 'subfield with ID' || true)"
    done
    # The ar members of each .deb: name[16] mtime[12] owner[6] group[6] mode[8] size[10] "`\n".
    local offset header size member
    for id in $(of_kind deb); do
        offset=8
        for member in debian-binary control.tar.xz data.tar.xz; do
            header=$(dd if="$packages/${file[$id]}" iflag=skip_bytes,count_bytes skip="$offset" \
                count=60 status=none)
            same_text "${file[$id]}'s ar member $member: name, time, owner, mode" \
                "$member $epoch 0 0 100644" \
                "$(printf '%s' "${header:0:48}" | awk '{ print $1, $2, $3, $4, $5 }')"
            size=$(printf '%s' "${header:48:10}" | tr -d ' ')
            offset=$((offset + 60 + size + size % 2))
        done
    done
    # The source archive: every entry root's, 0644 or 0755, at the time of the commit it holds.
    local commit commit_time strays
    for id in $(of_kind source); do
        package=$packages/${file[$id]}
        commit=$(git get-tar-commit-id < <(gzip -dc -- "$package")) ||
            fail "${file[$id]} names no commit"
        commit_time=$(git -C "$source_dir" show -s --format=%ct "$commit")
        strays=$($list -zf "$package" | awk -v when="$(date -u -d "@$commit_time" '+%F %T')" \
            '$2 != "0/0" || $4 " " $5 != when || $1 !~ /^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x)$/')
        same_text "entries of ${file[$id]} not root's, 0644 or 0755, at $commit's time" "" "$strays"
    done
    # gzip headers: no file name (flag 0x08) and no time.
    local gzipped=()
    for id in $(of_kind tarball) $(of_kind source); do
        gzipped+=("$packages/${file[$id]}")
    done
    for id in $(of_kind deb); do
        gzipped+=("$unpacked/$id/$d/share/man/man1/logo2dat.1.gz" "$unpacked/$id/$u/changelog.gz")
    done
    for member in "${gzipped[@]}"; do
        same_text "gzip flags and time of ${member#"$build"/}" 0000000000 \
            "$(od -An -tx1 -j3 -N5 -- "$member" | tr -d ' \n')"
    done
}

# same_but_program KIND: every package of KIND holds the same files as the first, but for the
# program and the notices of what is linked into it (the tarballs and zips each under the
# directory of its own name).
same_but_program() {
    local first='' id base first_base path
    for id in $(of_kind "$1"); do
        base=$unpacked/$id
        [[ $1 == deb ]] || base=$base/$(top "$id")
        if [[ -z $first ]]; then
            first=$id first_base=$base
            continue
        fi
        same_text "files of $id and $first" "$(cd "$first_base" && find . | sort)" \
            "$(cd "$base" && find . | sort)"
        while IFS= read -r -d '' path; do
            [[ $unpacked/$id/${program[$id]} == "$base/$path" || $path == */THIRD-PARTY-NOTICES ]] ||
                same_file "$id/$path" "$first_base/$path" "$base/$path"
        done < <(cd "$base" && find . -type f -printf '%P\0')
    done
}

# archived_blob COMMIT PATH: the file as git archive writes it: as git holds it, but for the
# commit filled into cmake/source-commit.txt (its attribute export-subst).
archived_blob() {
    if [[ $2 == cmake/source-commit.txt ]]; then
        git -C "$source_dir" cat-file blob "$1:$2" |
            sed "s/^\\\$Format:%H %ct %cs\\\$\$/$(git -C "$source_dir" show -s --format='%H %ct %cs' "$1")/"
    else
        git -C "$source_dir" cat-file blob "$1:$2"
    fi
}

# The files against the sources they come from, the packages of one kind against each other but
# for the program; no path of the machine that built the packages in any file.
contents() {
    local id base path commit
    for id in $(of_kind zip); do
        base=$unpacked/$id/$(top "$id")
        # README.txt names the zip's folder, with its version.
        same_file "$id: README.txt" <(with_crlf "$source_dir/packaging/windows-readme.txt" |
            sed "s/@LOGO2DAT_VERSION@/$version/g") "$base/README.txt"
        ! grep -q '@[A-Z_]*@' -- "$base/README.txt" || fail "$id: README.txt has a name left unfilled"
        same_file "$id: LICENSE.txt" <(with_crlf "$source_dir/LICENSE") "$base/LICENSE.txt"
        for path in "${examples[@]}"; do
            same_file "$id: $path" <(with_crlf "$source_dir/$path") "$base/$path"
        done
        [[ $(head -c 2 "$unpacked/$id/${program[$id]}") == MZ ]] ||
            fail "$id: ${program[$id]} is not a Windows executable"
    done
    for id in $(of_kind tarball); do
        base=$unpacked/$id/$(top "$id")
        for path in README.md LICENSE CHANGELOG.md; do
            same_file "$id: share/doc/logo2dat/$path" "$source_dir/$path" \
                "$base/share/doc/logo2dat/$path"
        done
        for path in "${examples[@]}"; do
            same_file "$id: $path" "$source_dir/$path" "$base/$path"
        done
        same_file "$id: the man page" "$build/logo2dat.1" "$base/share/man/man1/logo2dat.1"
    done
    for id in $(of_kind deb); do
        base=$unpacked/$id/usr/share
        for path in "${examples[@]}"; do
            same_file "$id: $path" "$source_dir/$path" "$base/doc/logo2dat/$path"
        done
        same_file "$id: the man page" "$build/logo2dat.1" <(zcat "$base/man/man1/logo2dat.1.gz")
        same_text "$id: the changelog's source and version" "logo2dat $version" \
            "$(zcat "$base/doc/logo2dat/changelog.gz" | dpkg-parsechangelog -l - -S Source) $(
                zcat "$base/doc/logo2dat/changelog.gz" | dpkg-parsechangelog -l - -S Version)"
    done
    same_but_program tarball
    same_but_program deb
    same_but_program zip
    # The source archive: the files git tracks in the commit it names, as git holds them.
    for id in $(of_kind source); do
        base=$unpacked/$id/logo2dat-$version
        commit=$(git get-tar-commit-id < <(gzip -dc -- "$packages/${file[$id]}"))
        same_text "files of ${file[$id]}" "$(git -C "$source_dir" ls-tree -r --name-only "$commit" | sort)" \
            "$(cd "$base" && find . -type f -printf '%P\n' | sort)"
        while IFS= read -r path; do
            same_file "${file[$id]}: $path" <(archived_blob "$commit" "$path") \
                "$base/$path"
        done < <(git -C "$source_dir" ls-tree -r --name-only "$commit")
    done
    while IFS= read -r -d '' path; do
        if { case $path in *.gz) zcat -- "$path" ;; *) cat -- "$path" ;; esac } |
            grep -a -F -e "$source_dir" -e "$build" >/dev/null; then
            fail "${path#"$unpacked"/} holds $source_dir or $build"
        fi
    done < <(find "$unpacked" -type f -print0)
}

# static_program PACKAGE MACHINE LIMIT: the tarball's program is an ELF program for MACHINE (as
# readelf names it), static (no interpreter, no libraries), linked against musl (no trace of
# glibc, and musl's text for an unknown error), stripped and at most LIMIT bytes.
static_program() {
    local name=$1/${program[$1]} headers size
    local path=$unpacked/$name
    headers=$(readelf --file-header --program-headers --section-headers --wide -- "$path") ||
        fail "$name: not an ELF file"
    same_text "machine of $name" "$2" "$(sed -n 's/^ *Machine: *//p' <<<"$headers")"
    ! grep -E -q '^ *(INTERP|DYNAMIC) ' <<<"$headers" ||
        fail "$name: dynamically linked, not static: $(grep -E '^ *(INTERP|DYNAMIC|\[Req)' <<<"$headers")"
    ! grep -a -i -q glibc -- "$path" || fail "$name: holds glibc's names: linked against glibc"
    grep -a -q 'No error information' -- "$path" ||
        fail "$name: lacks musl's text for an unknown error: not linked against musl"
    ! grep -E -q ' \.(symtab|debug_[a-z]+) ' <<<"$headers" || fail "$name: not stripped"
    size=$(stat -c %s -- "$path")
    ((size <= $3)) || fail "$name: $size bytes, more than $3"
}

# notices PACKAGE DEBIAN_PACKAGE...: the tarball's or zip's THIRD-PARTY-NOTICES (.txt, with CR
# LF, in the zip) names each Debian package whose code is in its program, with the version
# installed here, and holds that package's copyright file as Debian ships it; it names the
# GCC runtime's licence, whose parts every program of GCC holds; and it names the files the
# program holds code of, and no other.
notices() {
    local id=$1 path text debian copyright
    shift
    case ${kind[$id]} in
    tarball) path=$unpacked/$id/$(top "$id")/share/doc/logo2dat/THIRD-PARTY-NOTICES ;;
    zip) path=$unpacked/$id/$(top "$id")/THIRD-PARTY-NOTICES.txt ;;
    *) fail "$id: a ${kind[$id]} has no notices of its own" ;;
    esac
    [[ -f $path ]] || fail "$id: no ${path#"$unpacked/$id/"}"
    if [[ ${kind[$id]} == zip ]]; then
        same_file "$id: THIRD-PARTY-NOTICES.txt, with CR LF" <(with_crlf "$path") "$path"
    fi
    text=$(tr -d '\r' <"$path")
    for debian in "$@"; do
        grep -q -F "Debian package $debian, version $(dpkg-query --show --showformat='${Version}' "$debian")" \
            <<<"$text" || fail "$id: the notices do not name $debian as installed"
        copyright=$(<"/usr/share/doc/${debian%%:*}/copyright")
        [[ $text == *"$copyright"* ]] || fail "$id: the notices lack the copyright file of $debian"
    done
    grep -q -F "GCC Runtime Library Exception" <<<"$text" || fail "$id: the notices name no GCC runtime"
    # The files they name are those of the system that the linker took code of, by the link map
    # (LINK_MAP, the program's): each object it loaded, each archive it took a member of.
    [[ -f ${LINK_MAP:-} ]] || fail "$id: no link map of its program (LINK_MAP)"
    same_text "$id: the files the notices name, against those the link map says the program holds" \
        "$(awk '/^Archive member included/ { members = 1; next }
            /^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { members = 0 }
            members && /^\// { sub(/\(.*/, ""); print }
            $1 == "LOAD" && $2 ~ /^\/.*\.(o|obj)$/ { print $2 }' "$LINK_MAP" | sed 's|.*/||' | sort -u)" \
        "$(sed -n 's/^  \(.*\): Debian package .*/\1/p' <<<"$text" | sed 's/, /\n/g' | sort -u)"
}

# owner FILE: the Debian package that holds FILE, as dpkg names it (its path outside /usr for a
# package that predates /usr merged).
owner() {
    local path
    path=$(realpath -- "$1")
    { dpkg-query --search -- "$path" || dpkg-query --search -- "${path#/usr}"; } 2>/dev/null |
        awk -F': ' 'NR == 1 { sub(/, .*/, "", $1); print $1 }'
}

# owners FILE...: the Debian packages that hold FILEs, one a line.
owners() {
    local paths
    [[ $# -gt 0 ]] || return 0
    mapfile -t paths < <(realpath -e -- "$@" 2>/dev/null | sort -u)
    # Each path is found in one of its two forms alone: dpkg-query fails for the other.
    { dpkg-query --search -- "${paths[@]}" "${paths[@]#/usr}" 2>/dev/null || true; } |
        awk -F': ' '{ sub(/, .*/, "", $1); print $1 }' | sort -u
}

# toolchain: TOOLCHAIN names what went into the bytes: the package of each build's compiler; in
# the Windows build, of the preprocessor windres runs and of the Windows headers the compiler
# takes; and none of cmake's own libraries but those a link loaded (a security update of curl
# changes no byte).
toolchain() {
    local listed tree compiler rc preprocessor header package library path loaded_packages
    listed=$(awk '!/^#/ { print $1 }' "$packages/TOOLCHAIN")
    names() { # PACKAGE WHY
        [[ -n $1 ]] || fail "no package holds $2"
        grep -q -x -F -- "$1" <<<"$listed" || fail "TOOLCHAIN does not name $1, $2"
        printf 'TOOLCHAIN names %s, %s\n' "$1" "$2"
    }
    while read -r keyword tree; do
        [[ $keyword == build ]] || continue
        for compiler in "$tree"/CMakeFiles/*/CMakeCXXCompiler.cmake; do
            compiler=$(sed -n -E 's/^set\(CMAKE_CXX_COMPILER "(.+)"\)$/\1/p' "$compiler")
            names "$(owner "$compiler")" "which holds $compiler"
        done
        for rc in "$tree"/CMakeFiles/*/CMakeRCCompiler.cmake; do
            [[ -f $rc ]] || continue
            rc=$(sed -n -E 's/^set\(CMAKE_RC_COMPILER "(.+)"\)$/\1/p' "$rc")
            [[ $rc == /* ]] || rc=$(command -v -- "$rc")
            preprocessor=$(dirname -- "$rc")/$(basename -- "$rc" | sed 's/windres$/gcc/')
            names "$(owner "$preprocessor")" "which holds $preprocessor, windres's preprocessor"
            # Not grep -m 1, which may close the pipe before tr is done: under pipefail, a failure.
            header=$(printf '#include <windows.h>\n' | "$compiler" -x c++ -M - | tr ' ' '\n' |
                awk '/\/windows\.h$/ && !found { print; found = 1 }')
            names "$(owner "$header")" "which holds $header"
        done
    done <"$build/release-packages.txt"
    # What the links loaded and the packing tools run on may hold a library of cmake's too
    # (libstdc++, dpkg-deb's liblzma): the others must not be there.
    libraries() { # PROGRAM...: the shared libraries they load
        local program
        for program in "$@"; do
            # A script is no dynamic executable, of which ldd says so and fails.
            { ldd -- "$program" 2>/dev/null || true; } | awk '$2 == "=>" && $3 ~ /^\// { print $3 }'
        done
    }
    loaded_packages=$(owners $(cat -- "$build"/logo2dat.map "$build"/deb/logo2dat.map \
        "$build"/*/logo2dat*.map "$build"/*/deb/logo2dat.map 2>/dev/null |
        awk '$1 == "LOAD" && $2 ~ /^\// { print $2 }' | sort -u) \
        $(libraries $(awk '$1 == "tool" { print $3 }' "$build/release-packages.txt")))
    while read -r library; do
        package=$(owner "$library")
        if grep -q -x -F -- "$package" <<<"$listed" && ! grep -q -x -F -- "$package" <<<"$loaded_packages"; then
            fail "TOOLCHAIN names $package, which holds $library, a library of cmake's own"
        fi
    done < <(libraries "$(command -v "${CMAKE:-cmake}")")
    printf 'TOOLCHAIN names none of the libraries of cmake but those a link or a packing tool loads\n'
}

# installed_size PACKAGE: the .deb's Installed-Size is what dpkg-gencontrol counts from its
# files: each regular file's size in KiB, rounded up, and 1 for every other entry and the top.
installed_size() {
    local package=$packages/${file[$1]}
    same_text "Installed-Size of ${file[$1]}" \
        "$(dpkg-deb --fsys-tarfile "$package" | tar -tv |
            awk '$1 ~ /^-/ { kib += int(($3 + 1023) / 1024); next } $6 != "./" { kib++ }
                END { print kib + 1 }')" \
        "$(dpkg-deb --field "$package" Installed-Size)"
}

# groff with every warning on, and man as lintian runs it, on the first tarball's and .deb's page.
man_page() {
    local tarball deb page
    tarball=$(first_of_kind tarball) deb=$(first_of_kind deb)
    for page in "$unpacked/$tarball/$(top "$tarball")/share/man/man1/logo2dat.1" \
        "$unpacked/$deb/usr/share/man/man1/logo2dat.1.gz"; do
        same_text "groff's warnings on ${page#"$unpacked"/}" "" \
            "$(zcat -f -- "$page" | groff -man -ww -z 2>&1)"
        same_text "man's warnings on ${page#"$unpacked"/}" "" "$(LC_ALL=C.UTF-8 MANROFFSEQ='' \
            MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
    done
}

# run PACKAGE PICTURE [wine | EMULATOR [ARG...]]: the package's program, run in a new directory
# that holds only PICTURE as logo.txt (a path inside the package, or "example": the source's
# examples/logo.txt), by wine or the emulator if one is named, succeeds quietly, writes the
# example's logo.dat and leaves nothing else behind.
run() {
    local path=$unpacked/$1/${program[$1]} picture=$2 status=0 expected_stdout=$fixture/stdout.txt
    [[ $picture == example ]] && picture=$example || picture=$unpacked/$1/$picture
    shift 2
    run=$(mktemp -d "$build/run.XXXXXX")
    trap 'rm -rf -- "$run"' EXIT
    mkdir "$run/cwd"
    cp -- "$picture" "$run/cwd/logo.txt"
    if [[ ${1:-} == wine ]]; then
        with_crlf "$expected_stdout" >"$run/stdout-crlf.txt"
        expected_stdout=$run/stdout-crlf.txt
    fi
    set -- "$@" "$path"
    (cd "$run/cwd" && "$@") >"$run/stdout" 2>"$run/stderr" || status=$?
    cat -- "$run/stderr"
    [[ $status -eq 0 ]] || fail "${path#"$unpacked"/}: exit status $status"
    [[ ! -s $run/stderr ]] || fail "${path#"$unpacked"/} wrote to standard error"
    same_file "logo.dat" "$fixture/logo.dat" "$run/cwd/logo.dat"
    same_file "standard output" "$expected_stdout" "$run/stdout"
    same_text "files left beside logo.txt" "$(printf '%s\n' logo.dat logo.txt)" "$(ls -A "$run/cwd")"
}

# verify [ARG...]: verify-release.sh, as a user runs it, its output in $verified_log too.
verify() {
    verified_log=$(mktemp "$build/verify.XXXXXX")
    trap 'rm -f -- "$verified_log"' EXIT
    local status=0
    "${BASH:-bash}" "$source_dir/packaging/verify-release.sh" "$@" >"$verified_log" 2>&1 || status=$?
    cat -- "$verified_log"
    return "$status"
}

# rebuilds_identical REBUILD_DIR: verify-release.sh, on the packages as the release offers them,
# rebuilds them from their source archive in a new REBUILD_DIR (which the next check uses again)
# and says that they are identical.
rebuilds_identical() {
    rm -rf -- "$1"
    verify "$packages" "$1" || fail "verify-release.sh failed on the release as packed"
    grep -q '^identical: ' "$verified_log" || fail "verify-release.sh did not say identical"
}

# names_a_changed_file REBUILD_DIR KIND OFFSET SUMS: a copy of the release with one byte of its
# first package of KIND changed, at OFFSET or in the "middle", and SHA256SUMS made again to
# match ("rewritten", as whoever swaps a file does where the release is not signed) or left as
# it was ("kept"), fails verification (using the rebuild in REBUILD_DIR), which names the
# package: as one that differs from what the source archive makes, with diffoscope's report of
# how, or as one that SHA256SUMS does not match.
names_a_changed_file() {
    local rebuild=$1 offset=$3 sums=$4 id name byte status=0
    # copy: not local, the trap removes it as the script exits.
    id=$(first_of_kind "$2")
    name=${file[$id]}
    copy=$(mktemp -d "$build/changed-release.XXXXXX")
    trap 'rm -rf -- "$copy" "${verified_log:-}"' EXIT
    cp -- "$packages/SHA256SUMS" "$copy/"
    while read -r _ listed; do
        cp -- "$packages/$listed" "$copy/"
    done <"$packages/SHA256SUMS"
    [[ $offset != middle ]] || offset=$(($(stat -c %s -- "$copy/$name") / 2))
    byte=$(od -An -tu1 -j "$offset" -N 1 -- "$copy/$name" | tr -d ' ')
    # shellcheck disable=SC2059  # the format is the byte, as an octal escape
    printf "\\$(printf '%03o' $((byte ^ 1)))" | dd of="$copy/$name" bs=1 seek="$offset" conv=notrunc status=none
    cmp -s -- "$packages/$name" "$copy/$name" && fail "the byte of $name at $offset did not change"
    case $sums in
    rewritten) (cd "$copy" && sha256sum -- $(awk '{ print $2 }' SHA256SUMS) >SHA256SUMS.new &&
        mv -- SHA256SUMS.new SHA256SUMS) ;;
    kept) ;;
    *) fail "no way '$sums' with SHA256SUMS" ;;
    esac
    verify "$copy" "$rebuild" || status=$?
    [[ $status -eq 1 ]] || fail "verify-release.sh on a release with $name changed: exit status $status, not 1"
    case $sums in
    rewritten)
        same_text "files that differ from the rebuild" "differs: $name" "$(grep '^differs: ' "$verified_log")"
        grep -q -F -e "--- $copy/$name" "$verified_log" || fail "no diffoscope report of $name"
        ;;
    kept) grep -q -F "$name: FAILED" "$verified_log" || fail "the failed checksum of $name is not named" ;;
    esac
}

# documented_check REBUILD_DIR CASE: the check of a release that docs/releasing.md gives ("this
# one command"), run as a user runs it, in a copy of the release changed as CASE says, with
# the rebuild in REBUILD_DIR (the command's verify-release.sh is given it as its second
# argument); signed by a throw-away release key, or not, as the case says. Each case says what
# the command must end with, and what it must print:
#
#   untouched (signed)          identical
#   toolchain_edited            identical, showing the two records' difference, blaming neither
#   unlisted_file               identical, reporting the file the list does not name
#   crlf_list                   identical: a list with CR LF line ends is the same list
#   deb_changed_and_unlisted    fails: the .deb is named as not listed, and as differing
#   zip_and_its_line_deleted    fails: the zip is named as missing
#   archive_swapped             fails: the archive is FAILED, and its own script (which says
#                               identical) never runs
#   archive_swapped_and_unlisted  fails before the archive's script runs
#   archive_that_does_not_build   fails, pointing at the build's log, which stays
#   signed_by_another_key       fails: a list changed over an edited TOOLCHAIN, signed by a key
#                               that the user's keyring trusts too, but not the release's
#   changed_beside_the_signature  fails: a whole release made again with its own list, beside
#                               the genuine signature
documented_check() {
    local rebuild=$1 case=$2 block status=0 name archive=logo2dat-$version.tar.gz
    local deb zip signed=''
    # Not local: the trap removes them as the script exits.
    copy=$(mktemp -d "$build/checked-release.XXXXXX")
    # Short paths, for gpg-agent's sockets.
    keys=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-keys.XXXXXX")
    trap 'for home in "$keys"/*/; do GNUPGHOME=${home%/} gpgconf --kill all 2>/dev/null || true; done
        rm -rf -- "$copy" "$keys"' EXIT
    cp -- "$packages/SHA256SUMS" "$copy/"
    while read -r _ name; do
        cp -- "$packages/$name" "$copy/"
    done <"$packages/SHA256SUMS"
    deb=${file[$(first_of_kind deb)]} zip=${file[$(first_of_kind zip)]}
    # literally TEXT: TEXT as an extended regular expression that matches it alone.
    literally() {
        sed 's/[][\\.^$*+?(){}|]/\\&/g' <<<"$1"
    }
    local deb_pattern zip_pattern archive_pattern
    deb_pattern=$(literally "$deb") zip_pattern=$(literally "$zip") archive_pattern=$(literally "$archive")
    # gpg_as WHO ARG...: gpg with the keys of WHO: release, mallory or user.
    gpg_as() {
        local who=$1
        shift
        mkdir -p -m 700 -- "$keys/$who"
        GNUPGHOME=$keys/$who gpg --batch --quiet "$@"
    }
    new_key() { # WHO NAME: a key of WHO's, its fingerprint on standard output
        gpg_as "$1" --passphrase '' --quick-gen-key "$2 <$1@logo2dat.invalid>" ed25519 sign never
        gpg_as "$1" --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }'
    }
    sign_as() { # WHO FINGERPRINT: SHA256SUMS.asc of the copy's SHA256SUMS
        gpg_as "$1" --yes --local-user "$2" --armor --detach-sign --output "$copy/SHA256SUMS.asc" \
            "$copy/SHA256SUMS"
    }
    relist() { # the copy's SHA256SUMS made again for what it lists
        (cd "$copy" && sha256sum -- $(awk '{ print $2 }' SHA256SUMS) >SHA256SUMS.new &&
            mv -- SHA256SUMS.new SHA256SUMS)
    }
    case $case in
    untouched | signed_by_another_key | changed_beside_the_signature) signed=1 ;;
    esac
    if [[ -n $signed ]]; then
        local release_key mallory_key
        release_key=$(new_key release "logo2dat release")
        sign_as release "$release_key"
        gpg_as release --export "$release_key" >"$copy/logo2dat-signing-key.gpg"
        # The user trusts another key as well: gpg --verify would take its signature.
        mallory_key=$(new_key mallory Mallory)
        gpg_as user --import "$copy/logo2dat-signing-key.gpg"
        gpg_as mallory --export "$mallory_key" | gpg_as user --import
    fi
    local expected=0 says=() never=() own_rebuild=''
    case $case in
    untouched) says=("^SHA256SUMS is signed by the key $release_key " "^identical: ") ;;
    toolchain_edited)
        printf '%s\n' "libc6-dev:amd64 0.0-edited" >>"$copy/TOOLCHAIN"
        relist
        says=("^identical: " "^The release's TOOLCHAIN and the rebuild's differ" "^-libc6-dev:amd64 0\.0-edited\$" \
            "^--- the release's TOOLCHAIN\$")
        never=("this machine")
        ;;
    unlisted_file)
        printf 'notes\n' >"$copy/notes.txt"
        says=("^identical: " "^not in SHA256SUMS, and not checked: notes.txt\$")
        ;;
    crlf_list)
        sed -i 's/$/\r/' "$copy/SHA256SUMS"
        says=("^identical: ")
        ;;
    deb_changed_and_unlisted)
        printf 'x' >>"$copy/$deb"
        sed -E -i "/  $deb_pattern\$/d" "$copy/SHA256SUMS"
        expected=1 says=("^not listed, and differs: $deb_pattern: ")
        ;;
    zip_and_its_line_deleted)
        rm -- "$copy/$zip"
        sed -E -i "/  $zip_pattern\$/d" "$copy/SHA256SUMS"
        expected=1 says=("^missing: $zip_pattern: ")
        ;;
    archive_swapped | archive_swapped_and_unlisted)
        # An archive whose check script only says that all is well.
        mkdir -p -- "$copy/swap/logo2dat-$version/packaging"
        printf '#!/bin/sh\necho "identical: the swapped script ran"\n' \
            >"$copy/swap/logo2dat-$version/packaging/verify-release.sh"
        tar -czf "$copy/$archive" -C "$copy/swap" "logo2dat-$version"
        rm -rf -- "$copy/swap"
        expected=1 says=("^$archive_pattern: FAILED\$") never=("identical")
        if [[ $case == archive_swapped_and_unlisted ]]; then
            sed -E -i "/  $archive_pattern\$/d" "$copy/SHA256SUMS"
            says=("no properly formatted")
        fi
        ;;
    archive_that_does_not_build)
        # The archive's own script, in an archive whose build fails at once, listed anew: the
        # failure points at the build's log, which is still there. Not the shared rebuild.
        mkdir -- "$copy/broken"
        tar -xzf "$copy/$archive" -C "$copy/broken"
        printf 'message(FATAL_ERROR "a build that fails")\n' >>"$copy/broken/logo2dat-$version/CMakeLists.txt"
        tar -czf "$copy/$archive" -C "$copy/broken" "logo2dat-$version"
        rm -rf -- "$copy/broken"
        relist
        own_rebuild=1 expected=1 says=("all of it in /.*/build\.log, which stays") never=("identical")
        ;;
    signed_by_another_key)
        printf '%s\n' "libc6-dev:amd64 0.0-edited" >>"$copy/TOOLCHAIN"
        relist
        sign_as mallory "$mallory_key"
        # What the pinned key must refuse: the user's keyring takes it for a good signature.
        gpg_as user --verify "$copy/SHA256SUMS.asc" "$copy/SHA256SUMS" 2>/dev/null ||
            fail "the user's keyring does not take Mallory's signature: the case shows nothing"
        expected=1 says=("No public key") never=("identical")
        ;;
    changed_beside_the_signature)
        printf '%s\n' "libc6-dev:amd64 0.0-edited" >>"$copy/TOOLCHAIN"
        relist
        expected=1 says=("BAD signature") never=("identical")
        ;;
    *) fail "no case '$case'" ;;
    esac
    # The command as the document has it, for this version, signed or not, with this rebuild.
    block=$(awk '/^```sh$/ { block = ""; inside = 1; next } /^```$/ { inside = 0; if (block ~ /verify-release\.sh --keyring/) print block; next }
        inside { block = block $0 "\n" }' "$source_dir/docs/releasing.md")
    [[ -n $block ]] || fail "docs/releasing.md has no sh block that runs verify-release.sh --keyring"
    block=${block//VERSION/$version}
    if [[ -z $signed ]]; then
        block=$(sed -e '/^gpgv /d' -e 's| --keyring ./logo2dat-signing-key.gpg||' <<<"$block")
    fi
    if [[ -z $own_rebuild ]]; then
        block=$(sed "s|verify-release\.sh \(.*\) \.\$|verify-release.sh \1 . \"$rebuild\"|; s|verify-release\.sh \.\$|verify-release.sh . \"$rebuild\"|" <<<"$block")
        grep -q -F "\"$rebuild\"" <<<"$block" || fail "the documented command gives verify-release.sh no '.' to add the rebuild to"
    fi
    printf 'The documented check, as run here:\n%s\n' "$block"
    mkdir -p -m 700 -- "$keys/user"
    (cd "$copy" && GNUPGHOME=$keys/user sh -e -c "$block") >"$keys/log" 2>&1 || status=$?
    cat -- "$keys/log"
    local text
    text=$(<"$keys/log")
    if [[ $expected -eq 0 ]]; then
        [[ $status -eq 0 ]] || fail "the documented check failed (exit status $status) on a release that is $case"
    else
        [[ $status -ne 0 ]] || fail "the documented check passed a release that is $case"
    fi
    local pattern
    for pattern in "${says[@]}"; do
        grep -E -q -- "$pattern" <<<"$text" || fail "the documented check did not say: $pattern"
    done
    for pattern in "${never[@]}"; do
        ! grep -F -q -- "$pattern" <<<"$text" || fail "the documented check said: $pattern"
    done
    if [[ -n $own_rebuild ]]; then
        local log
        log=$(sed -n 's/.*all of it in \(\/.*\/build\.log\), which stays.*/\1/p' <<<"$text")
        [[ -f $log ]] || fail "the build's log is not where the message says: $log"
        rm -rf -- "$(dirname -- "$log")"
    fi
}

case $check in
unpack | holds_the_programs | checksums | modes_owners_times | contents | static_program | notices | toolchain |\
    installed_size | man_page | run | rebuilds_identical | names_a_changed_file | documented_check)
    "$check" "$@"
    ;;
*)
    echo "${0##*/}: no check '$check'" >&2
    exit 2
    ;;
esac
