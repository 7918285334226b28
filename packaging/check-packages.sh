#!/usr/bin/env bash
# check-packages.sh CHECK BUILD_DIR VERSION SOURCE_DIR [ARG...]
#
# One check of the release packages in BUILD_DIR/packages, as a user gets them; each is a test
# of its own (cmake/package-tests.cmake). "unpack" makes the packages if they are missing or
# older than the programs, and unpacks each into BUILD_DIR/unpacked/{zip,tar,deb,deb-arm64}
# (both tarballs into tar), where the other checks look. lintian checks the rest of the .debs.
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
zip_name=logo2dat-$version-windows-x86
tar_name=logo2dat-$version-linux-x86_64
deb_name=logo2dat_${version}_amd64
tar_arm_name=logo2dat-$version-linux-aarch64
deb_arm_name=logo2dat_${version}_arm64
zip=$packages/$zip_name.zip
tarball=$packages/$tar_name.tar.gz
deb=$packages/$deb_name.deb
tarball_arm=$packages/$tar_arm_name.tar.gz
deb_arm=$packages/$deb_arm_name.deb
# Every package, and where unpack puts each .deb.
names=("$zip_name.zip" "$tar_name.tar.gz" "$deb_name.deb" "$tar_arm_name.tar.gz" "$deb_arm_name.deb")
declare -A deb_dir=([$deb_name]=deb [$deb_arm_name]=deb-arm64)
fixture=$source_dir/tests/fixtures/example
example=$source_dir/examples/logo.txt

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
with_crlf() {
    sed -e 's/\r$//' -e 's/$/\r/' -- "$1"
}

unpack() { # PROGRAM...: the programs the packages are made of; $CPACK, the cpack to run
    local file program stale=
    for file in "$zip" "$tarball" "$deb" "$tarball_arm" "$deb_arm" "$packages/SHA256SUMS"; do
        [[ -f $file ]] || stale=1
        for program in "$@" "$build/CPackConfig.cmake"; do
            [[ $file -nt $program ]] || stale=1
        done
    done
    if [[ -n $stale ]]; then
        (cd "$build" && "${CPACK:-cpack}" --config CPackConfig.cmake)
    fi
    rm -rf -- "$unpacked"
    mkdir -p "$unpacked"/{zip,tar,deb,deb-arm64}
    unzip -q "$zip" -d "$unpacked/zip"
    tar -xzf "$tarball" -C "$unpacked/tar"
    tar -xzf "$tarball_arm" -C "$unpacked/tar"
    dpkg-deb -x "$deb" "$unpacked/deb"
    dpkg-deb -x "$deb_arm" "$unpacked/deb-arm64"
}

checksums() {
    same_text "files in $packages" "$(printf '%s\n' SHA256SUMS "${names[@]}" | sort)" \
        "$(ls -A "$packages")"
    same_text "files named in SHA256SUMS" "$(printf '%s\n' "${names[@]}" | sort)" \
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
    local epoch=${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH must be the commit time} when t name
    local z=$zip_name d=./usr u=./usr/share/doc/logo2dat list="tar --numeric-owner --full-time -tv"
    when=$(date -u -d "@$epoch" '+%F %T')
    for t in "$tar_name" "$tar_arm_name"; do
        same_text "entries of $t.tar.gz" "$(expected "$when" "$t/" "$t/bin/" "$t/bin/logo2dat*" \
            "$t/examples/" "$t/examples/logo.txt" "$t/share/" "$t/share/doc/" "$t/share/doc/logo2dat/" \
            "$t/share/doc/logo2dat/CHANGELOG.md" "$t/share/doc/logo2dat/LICENSE" \
            "$t/share/doc/logo2dat/README.md" "$t/share/man/" "$t/share/man/man1/" \
            "$t/share/man/man1/logo2dat.1")" "$($list -zf "$packages/$t.tar.gz" | tar_entries)"
    done
    for name in "$deb_name" "$deb_arm_name"; do
        same_text "entries of $name.deb" "$(expected "$when" ./control ./md5sums "$d/" "$d/bin/" \
            "$d/bin/logo2dat*" "$d/share/" "$d/share/doc/" "$u/" "$u/changelog.gz" "$u/copyright" \
            "$u/examples/" "$u/examples/logo.txt" "$d/share/man/" "$d/share/man/man1/" \
            "$d/share/man/man1/logo2dat.1.gz")" \
            "$({ dpkg-deb --fsys-tarfile "$packages/$name.deb" | $list &&
                dpkg-deb --ctrl-tarfile "$packages/$name.deb" | $list; } | tar_entries)"
    done
    # zipinfo shows the zip's extended times, which are exact (its DOS times, in two-second
    # steps, are the epoch rounded down), and unzip restores them.
    same_text "entries of $zip_name.zip" "$(expected "$(date -u -d "@$epoch" '+%Y%m%d.%H%M%S')" \
        "$z/" "$z/LICENSE.txt" "$z/README.txt" "$z/examples/" "$z/examples/logo.txt" \
        "$z/logo2dat.exe*")" \
        "$(zipinfo -T "$zip" | awk 'length($1) == 10 && $1 ~ /^[-d][-r]/ { print $NF, $1, $(NF - 1) }' |
            sort)"
    # Its Unix owner fields: version 1, a 4-byte uid 0 and a 4-byte gid 0.
    same_text "extended times and owners in $zip_name.zip" \
        "$(date -u -d "@$epoch" '+%Y %b %d %T UTC') 01 04 00 00 00 00 04 00 00 00 00." \
        "$(zipinfo -v "$zip" | awk '/UT extra field modtime.*UTC/ { $1 = $1; t = substr($0, length($0) - 23) }
            /Unix UID\/GID/ { getline; $1 = $1; print t, $0 }' | sort -u)"
    # The ar members of each .deb: name[16] mtime[12] owner[6] group[6] mode[8] size[10] "`\n".
    local offset header size member
    for name in "$deb_name" "$deb_arm_name"; do
        offset=8
        for member in debian-binary control.tar.gz data.tar.xz; do
            header=$(dd if="$packages/$name.deb" iflag=skip_bytes,count_bytes skip="$offset" count=60 \
                status=none)
            same_text "$name.deb's ar member $member: name, time, owner, mode" \
                "$member $epoch 0 0 100644" \
                "$(printf '%s' "${header:0:48}" | awk '{ print $1, $2, $3, $4, $5 }')"
            size=$(printf '%s' "${header:48:10}" | tr -d ' ')
            offset=$((offset + 60 + size + size % 2))
        done
    done
    # gzip headers: no file name (flag 0x08) and no time.
    for member in "$tarball" "$tarball_arm" "$unpacked"/{deb,deb-arm64}/"$d/share/man/man1/logo2dat.1.gz" \
        "$unpacked"/{deb,deb-arm64}/"$u/changelog.gz"; do
        same_text "gzip flags and time of ${member#"$build"/}" 0000000000 \
            "$(od -An -tx1 -j3 -N5 -- "$member" | tr -d ' \n')"
    done
}

# The files against the sources they come from, the aarch64 tarball's and the arm64 .deb's
# against the x86-64 and amd64 ones' but for the program; no path of the machine that built
# the packages in any file.
contents() {
    local z=$unpacked/zip/$zip_name t=$unpacked/tar/$tar_name d=$unpacked/deb file
    local ta=$unpacked/tar/$tar_arm_name da=$unpacked/deb-arm64
    same_file README.txt <(with_crlf "$source_dir/README.md") "$z/README.txt"
    same_file LICENSE.txt <(with_crlf "$source_dir/LICENSE") "$z/LICENSE.txt"
    [[ $(head -c 2 "$z/logo2dat.exe") == MZ ]] || fail "logo2dat.exe is not a Windows executable"
    for file in README.md LICENSE CHANGELOG.md; do
        same_file "share/doc/logo2dat/$file" "$source_dir/$file" "$t/share/doc/logo2dat/$file"
    done
    for file in "$z/examples/logo.txt" "$t/examples/logo.txt" "$d/usr/share/doc/logo2dat/examples/logo.txt"; do
        same_file "${file#"$unpacked"/}" "$example" "$file"
    done
    same_file "the .deb's man page" "$t/share/man/man1/logo2dat.1" \
        <(zcat "$d/usr/share/man/man1/logo2dat.1.gz")
    while IFS= read -r -d '' file; do
        same_file "${ta#"$unpacked"/}/${file#"$t"/}" "$file" "$ta/${file#"$t"/}"
    done < <(find "$t" -type f ! -path "$t/bin/logo2dat" -print0)
    while IFS= read -r -d '' file; do
        same_file "deb-arm64/${file#"$d"/}" "$file" "$da/${file#"$d"/}"
    done < <(find "$d" -type f ! -path "$d/usr/bin/logo2dat" -print0)
    same_text "the .deb's changelog: source and version" "logo2dat $version" \
        "$(zcat "$d/usr/share/doc/logo2dat/changelog.gz" | dpkg-parsechangelog -l - -S Source) $(
            zcat "$d/usr/share/doc/logo2dat/changelog.gz" | dpkg-parsechangelog -l - -S Version)"
    while IFS= read -r -d '' file; do
        if { case $file in *.gz) zcat -- "$file" ;; *) cat -- "$file" ;; esac } |
            grep -a -F -e "$source_dir" -e "$build" >/dev/null; then
            fail "${file#"$unpacked"/} holds $source_dir or $build"
        fi
    done < <(find "$unpacked" -type f -print0)
}

# static_program PROGRAM MACHINE: the tarball's PROGRAM (under unpacked/tar) is an ELF program
# for MACHINE (as readelf names it), static (no interpreter, no libraries), linked against musl
# (no trace of glibc, and musl's text for an unknown error), stripped and at most 64 KiB.
static_program() {
    local program=$unpacked/tar/$1 headers size
    headers=$(readelf --file-header --program-headers --section-headers --wide -- "$program") ||
        fail "$1: not an ELF file"
    same_text "machine of $1" "$2" "$(sed -n 's/^ *Machine: *//p' <<<"$headers")"
    ! grep -E -q '^ *(INTERP|DYNAMIC) ' <<<"$headers" ||
        fail "$1: dynamically linked, not static: $(grep -E '^ *(INTERP|DYNAMIC|\[Req)' <<<"$headers")"
    ! grep -a -i -q glibc -- "$program" || fail "$1: holds glibc's names: linked against glibc"
    grep -a -q 'No error information' -- "$program" ||
        fail "$1: lacks musl's text for an unknown error: not linked against musl"
    ! grep -E -q ' \.(symtab|debug_[a-z]+) ' <<<"$headers" || fail "$1: not stripped"
    size=$(stat -c %s -- "$program")
    ((size <= 65536)) || fail "$1: $size bytes, more than 64 KiB"
}

# groff with every warning on, and man as lintian runs it.
man_page() {
    local page
    for page in "$unpacked/tar/$tar_name/share/man/man1/logo2dat.1" \
        "$unpacked/deb/usr/share/man/man1/logo2dat.1.gz"; do
        same_text "groff's warnings on ${page#"$unpacked"/}" "" \
            "$(zcat -f -- "$page" | groff -man -ww -z 2>&1)"
        same_text "man's warnings on ${page#"$unpacked"/}" "" "$(LC_ALL=C.UTF-8 MANROFFSEQ='' \
            MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
    done
}

# run PROGRAM [wine | EMULATOR [ARG...]]: PROGRAM (under unpacked), run in a new directory that
# holds only the example logo.txt, by wine or the emulator if one is named, succeeds quietly,
# writes the expected logo.dat and leaves nothing else behind.
run() {
    local program=$unpacked/$1 status=0 expected_stdout=$fixture/stdout.txt
    shift
    run=$(mktemp -d "$build/run.XXXXXX")
    trap 'rm -rf -- "$run"' EXIT
    mkdir "$run/cwd"
    cp -- "$example" "$run/cwd/logo.txt"
    if [[ ${1:-} == wine ]]; then
        with_crlf "$expected_stdout" >"$run/stdout-crlf.txt"
        expected_stdout=$run/stdout-crlf.txt
    fi
    set -- "$@" "$program"
    (cd "$run/cwd" && "$@") >"$run/stdout" 2>"$run/stderr" || status=$?
    cat -- "$run/stderr"
    [[ $status -eq 0 ]] || fail "${program#"$unpacked"/}: exit status $status"
    [[ ! -s $run/stderr ]] || fail "${program#"$unpacked"/} wrote to standard error"
    same_file "logo.dat" "$fixture/logo.dat" "$run/cwd/logo.dat"
    same_file "standard output" "$expected_stdout" "$run/stdout"
    same_text "files left beside logo.txt" "$(printf '%s\n' logo.dat logo.txt)" "$(ls -A "$run/cwd")"
}

case $check in
unpack | checksums | modes_owners_times | contents | static_program | man_page | run) "$check" "$@" ;;
*)
    echo "${0##*/}: no check '$check'" >&2
    exit 2
    ;;
esac
