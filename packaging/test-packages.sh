#!/usr/bin/env bash
# test-packages.sh PACKAGES_DIR VERSION SOURCE_DIR
#
# Tests the release packages in PACKAGES_DIR as a user gets them: the checksums, the exact
# contents of each archive (names, modes, owners), the files they carry, a run of the
# logo2dat in each on the example picture (the Windows one under wine), the .deb's control
# fields, the man page and lintian. Prints PASS or FAIL per check and exits 1 if any
# failed.
#
# With SOURCE_DATE_EPOCH set, it also checks that every time stamp in the packages is it.
# wine runs in $WINEPREFIX if that is set, else in a new prefix that is removed afterwards.
set -euo pipefail
shopt -s inherit_errexit

me=${0##*/}
die() {
    printf '%s: %s\n' "$me" "$*" >&2
    exit 2
}

if [[ $# -ne 3 ]]; then
    printf 'usage: %s PACKAGES_DIR VERSION SOURCE_DIR\n' "$me" >&2
    exit 2
fi
packages_dir=$1 version=$2 source_dir=$3
[[ -d $packages_dir ]] || die "PACKAGES_DIR $packages_dir: no such directory"
[[ -d $source_dir ]] || die "SOURCE_DIR $source_dir: no such directory"
packages_dir=$(cd -- "$packages_dir" && pwd -P) || die "PACKAGES_DIR $packages_dir: cannot be entered"
source_dir=$(cd -- "$source_dir" && pwd -P) || die "SOURCE_DIR $source_dir: cannot be entered"
export LC_ALL=C TZ=UTC
unset TAR_OPTIONS

zip_name=logo2dat-$version-windows-x86
tar_name=logo2dat-$version-linux-x86_64
deb_name=logo2dat_${version}_amd64
zip=$packages_dir/$zip_name.zip
tarball=$packages_dir/$tar_name.tar.gz
deb=$packages_dir/$deb_name.deb
fixture=$source_dir/tests/fixtures/example
example=$source_dir/examples/logo.txt

tmp=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-package-test.XXXXXXXX") ||
    die "cannot make a temporary directory in ${TMPDIR:-/tmp}"

# --- wine, started early: its first start in a new prefix takes a while ----------------

export WINEARCH=win32 WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$tmp/wine}
wine_log=$tmp/wine.log
wine_boot_pid=
# A wineserver that was already running for the prefix belongs to someone else; only the
# one started here is stopped at the end. Its streams go to a log, so that nothing holds
# the caller's open after the tests.
start_wine() {
    mkdir -p "$WINEPREFIX"
    if wineserver -p; then
        : >"$tmp/wine.started"
    fi
    wine wineboot --init
}
if command -v wine >/dev/null && command -v wineserver >/dev/null; then
    start_wine </dev/null >"$wine_log" 2>&1 &
    wine_boot_pid=$!
fi

# ready, failed or missing; set by wait_for_wine, in this shell, where wine was started.
wine_state=missing
wait_for_wine() {
    if [[ -n $wine_boot_pid ]]; then
        if wait "$wine_boot_pid"; then wine_state=ready; else wine_state=failed; fi
        wine_boot_pid=
    fi
}
cleanup() {
    wait_for_wine
    if [[ -e $tmp/wine.started ]]; then
        wineserver -k </dev/null >>"$wine_log" 2>&1 || true
    fi
    rm -rf -- "$tmp"
}
trap cleanup EXIT

# --- Checks ----------------------------------------------------------------------------

failures=0
# check NAME COMMAND...: runs COMMAND with errexit in a subshell, its output kept and
# shown only when it fails.
check() {
    local name=$1 status
    shift
    set +e
    (
        set -e
        "$@"
    ) >"$tmp/check.log" 2>&1
    status=$?
    set -e
    if [[ $status -eq 0 ]]; then
        printf 'PASS %s\n' "$name"
    else
        printf 'FAIL %s\n' "$name"
        sed 's/^/    /' "$tmp/check.log"
        failures=$((failures + 1))
    fi
}
fail() {
    printf '%s\n' "$*"
    return 1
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
# Unpacked once, for every check that looks inside.
unpacked() { # zip|tar|deb
    local dir=$tmp/unpacked/$1
    if [[ ! -d $dir ]]; then
        mkdir -p "$dir.part"
        case $1 in
        zip) unzip -q "$zip" -d "$dir.part" ;;
        tar) tar -xzf "$tarball" -C "$dir.part" ;;
        deb) dpkg-deb -x "$deb" "$dir.part" ;;
        esac
        mv "$dir.part" "$dir"
    fi
    printf '%s\n' "$dir"
}

check_checksums() {
    local expected_files
    expected_files=$(printf '%s\n' SHA256SUMS "$zip_name.zip" "$tar_name.tar.gz" "$deb_name.deb" | sort)
    same_text "files in $packages_dir" "$expected_files" "$(ls -A "$packages_dir")"
    same_text "files named in SHA256SUMS" "$(grep -v SHA256SUMS <<<"$expected_files")" \
        "$(awk '{ print $2 }' "$packages_dir/SHA256SUMS" | sort)"
    (cd "$packages_dir" && sha256sum --check --strict SHA256SUMS)
}

# Each archive lists its entries in this order, its own directories included.
expected_zip_listing() {
    printf '%s\n' \
        "drwxr-xr-x $zip_name/" \
        "-rw-r--r-- $zip_name/LICENSE.txt" \
        "-rw-r--r-- $zip_name/README.txt" \
        "drwxr-xr-x $zip_name/examples/" \
        "-rw-r--r-- $zip_name/examples/logo.txt" \
        "-rwxr-xr-x $zip_name/logo2dat.exe"
}
expected_tar_listing() {
    local top=$tar_name
    printf '%s\n' \
        "drwxr-xr-x 0/0 $top/" \
        "drwxr-xr-x 0/0 $top/bin/" \
        "-rwxr-xr-x 0/0 $top/bin/logo2dat" \
        "drwxr-xr-x 0/0 $top/examples/" \
        "-rw-r--r-- 0/0 $top/examples/logo.txt" \
        "drwxr-xr-x 0/0 $top/share/" \
        "drwxr-xr-x 0/0 $top/share/doc/" \
        "drwxr-xr-x 0/0 $top/share/doc/logo2dat/" \
        "-rw-r--r-- 0/0 $top/share/doc/logo2dat/CHANGELOG.md" \
        "-rw-r--r-- 0/0 $top/share/doc/logo2dat/LICENSE" \
        "-rw-r--r-- 0/0 $top/share/doc/logo2dat/README.md" \
        "drwxr-xr-x 0/0 $top/share/man/" \
        "drwxr-xr-x 0/0 $top/share/man/man1/" \
        "-rw-r--r-- 0/0 $top/share/man/man1/logo2dat.1"
}
expected_deb_listing() {
    printf '%s\n' \
        "drwxr-xr-x root/root ./" \
        "drwxr-xr-x root/root ./usr/" \
        "drwxr-xr-x root/root ./usr/bin/" \
        "-rwxr-xr-x root/root ./usr/bin/logo2dat" \
        "drwxr-xr-x root/root ./usr/share/" \
        "drwxr-xr-x root/root ./usr/share/doc/" \
        "drwxr-xr-x root/root ./usr/share/doc/logo2dat/" \
        "-rw-r--r-- root/root ./usr/share/doc/logo2dat/changelog.gz" \
        "-rw-r--r-- root/root ./usr/share/doc/logo2dat/copyright" \
        "drwxr-xr-x root/root ./usr/share/man/" \
        "drwxr-xr-x root/root ./usr/share/man/man1/" \
        "-rw-r--r-- root/root ./usr/share/man/man1/logo2dat.1.gz"
}

check_zip_listing() {
    local names listing
    names=$(unzip -Z1 "$zip")
    same_text "names in $zip_name.zip" "$(expected_zip_listing | cut -d' ' -f2)" "$names"
    listing=$(zipinfo -s "$zip" | awk '$1 ~ /^[-d][-rwxsStT]+$/ && length($1) == 10 { print $1, $NF }')
    same_text "modes in $zip_name.zip" "$(expected_zip_listing)" "$listing"
}
check_tar_listing() {
    local listing
    listing=$(tar -tvzf "$tarball" | awk '{ print $1, $2, $6 }')
    same_text "entries of $tar_name.tar.gz" "$(expected_tar_listing)" "$listing"
}
check_deb_listing() {
    local listing control
    listing=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
    same_text "entries of $deb_name.deb" "$(expected_deb_listing)" "$listing"
    control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tv | awk '{ print $1, $2, $6 }')
    same_text "control entries of $deb_name.deb" \
        "$(printf '%s\n' 'drwxr-xr-x root/root ./' '-rw-r--r-- root/root ./control' \
            '-rw-r--r-- root/root ./md5sums')" "$control"
    same_text "members of $deb_name.deb" \
        "$(printf '%s\n' debian-binary control.tar.xz data.tar.xz)" "$(ar t "$deb")"
}

check_zip_files() {
    local root
    root=$(unpacked zip)/$zip_name
    same_file README.txt <(with_crlf "$source_dir/README.md") "$root/README.txt"
    same_file LICENSE.txt <(with_crlf "$source_dir/LICENSE") "$root/LICENSE.txt"
    same_file examples/logo.txt "$example" "$root/examples/logo.txt"
    [[ $(head -c 2 "$root/logo2dat.exe") == MZ ]] || fail "logo2dat.exe is not a Windows executable"
}
check_tar_files() {
    local root deb_root
    root=$(unpacked tar)/$tar_name
    deb_root=$(unpacked deb)
    same_file share/doc/logo2dat/README.md "$source_dir/README.md" "$root/share/doc/logo2dat/README.md"
    same_file share/doc/logo2dat/LICENSE "$source_dir/LICENSE" "$root/share/doc/logo2dat/LICENSE"
    same_file share/doc/logo2dat/CHANGELOG.md "$source_dir/CHANGELOG.md" \
        "$root/share/doc/logo2dat/CHANGELOG.md"
    same_file examples/logo.txt "$example" "$root/examples/logo.txt"
    same_file "the man page of the .deb" "$root/share/man/man1/logo2dat.1" \
        <(zcat "$deb_root/usr/share/man/man1/logo2dat.1.gz")
    readelf --program-headers --wide "$root/bin/logo2dat" >"$tmp/headers" ||
        fail "bin/logo2dat: not an ELF binary"
    ! grep -q INTERP "$tmp/headers" || fail "bin/logo2dat: dynamically linked, not static"
}
check_deb_files() {
    local root changelog
    root=$(unpacked deb)
    changelog=$tmp/debian-changelog
    zcat "$root/usr/share/doc/logo2dat/changelog.gz" >"$changelog"
    same_text "changelog's source and version" "logo2dat $version" \
        "$(dpkg-parsechangelog -l "$changelog" -S Source) $(dpkg-parsechangelog -l "$changelog" -S Version)"
    grep -q '^License: Expat$' "$root/usr/share/doc/logo2dat/copyright" ||
        fail "copyright: no 'License: Expat'"
}

check_deb_fields() {
    local field value
    same_text "Package" logo2dat "$(dpkg-deb -f "$deb" Package)"
    same_text "Version" "$version" "$(dpkg-deb -f "$deb" Version)"
    same_text "Architecture" amd64 "$(dpkg-deb -f "$deb" Architecture)"
    for field in Maintainer Installed-Size Section Priority Description; do
        value=$(dpkg-deb -f "$deb" "$field")
        [[ -n $value ]] || fail "no $field field"
    done
    value=$(dpkg-deb -f "$deb" Depends)
    printf 'Depends: %s\n' "$value"
    [[ $value =~ (^|,)[[:space:]]*libc6([[:space:]]|,|$) ]] || fail "Depends does not name libc6"
}

# run_example WHAT EXPECTED_STDOUT COMMAND...: runs COMMAND in a new directory holding only
# the example logo.txt; it must succeed quietly, write the expected logo.dat and leave
# nothing else behind.
run_example() {
    local what=$1 expected_stdout=$2 run
    shift 2
    run=$(mktemp -d "$tmp/run.XXXXXX")
    mkdir "$run/cwd"
    cp -- "$example" "$run/cwd/logo.txt"
    local status=0
    (cd "$run/cwd" && "$@") >"$run/stdout" 2>"$run/stderr" || status=$?
    if [[ $status -ne 0 ]]; then
        cat -- "$run/stderr"
        fail "$what: exit status $status"
    fi
    [[ ! -s $run/stderr ]] || {
        cat -- "$run/stderr"
        fail "$what wrote to standard error"
    }
    same_file "$what's logo.dat" "$fixture/logo.dat" "$run/cwd/logo.dat"
    same_file "$what's standard output" "$expected_stdout" "$run/stdout"
    same_text "files left beside logo.txt" "$(printf '%s\n' logo.dat logo.txt)" "$(ls -A "$run/cwd")"
}
check_zip_run() {
    [[ $wine_state != missing ]] || fail "wine is not installed"
    [[ $wine_state == ready ]] || {
        cat -- "$wine_log"
        fail "wine cannot start in $WINEPREFIX"
    }
    with_crlf "$fixture/stdout.txt" >"$tmp/stdout-crlf.txt"
    run_example logo2dat.exe "$tmp/stdout-crlf.txt" wine "$(unpacked zip)/$zip_name/logo2dat.exe"
}
check_tar_run() {
    run_example bin/logo2dat "$fixture/stdout.txt" "$(unpacked tar)/$tar_name/bin/logo2dat"
}
check_deb_run() {
    run_example /usr/bin/logo2dat "$fixture/stdout.txt" "$(unpacked deb)/usr/bin/logo2dat"
}

# groff_quiet PAGE_READER...: the page renders with every groff warning on, and none given.
groff_quiet() {
    "$@" | groff -man -ww -z 2>"$tmp/groff.log"
    [[ ! -s $tmp/groff.log ]] || {
        cat -- "$tmp/groff.log"
        fail "groff warned"
    }
}
check_man_pages() {
    local deb_page
    groff_quiet cat -- "$(unpacked tar)/$tar_name/share/man/man1/logo2dat.1"
    deb_page=$(unpacked deb)/usr/share/man/man1/logo2dat.1.gz
    groff_quiet zcat -- "$deb_page"
    # As lintian reads it.
    LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$deb_page" >/dev/null 2>"$tmp/man.log"
    [[ ! -s $tmp/man.log ]] || {
        cat -- "$tmp/man.log"
        fail "man warned about the .deb's page"
    }
}

check_lintian() {
    [[ -n $lintian_output ]] || fail "lintian said nothing"
    grep -E '^[EW]: ' <<<"$lintian_output" && fail "lintian reports errors or warnings"
    [[ $lintian_status -eq 0 ]] || fail "lintian: exit status $lintian_status"
}

# No path of the machine that built or holds the packages, in any file they carry. grep
# reads all its input: one that stopped at the first match would break the pipe.
check_no_build_paths() {
    local dir found=0 file
    for dir in "$(unpacked zip)" "$(unpacked tar)" "$(unpacked deb)"; do
        while IFS= read -r -d '' file; do
            if { case $file in *.gz) zcat -- "$file" ;; *) cat -- "$file" ;; esac } |
                grep -a -F -e "$source_dir" -e "$packages_dir" >/dev/null; then
                printf '%s holds %s or %s\n' "${file#"$tmp"/unpacked/}" "$source_dir" "$packages_dir"
                found=1
            fi
        done < <(find "$dir" -type f -print0)
    done
    [[ $found -eq 0 ]] || fail "build paths found"
}

# Every time in the packages is SOURCE_DATE_EPOCH; the zip's DOS times, which count in
# two-second steps, are it rounded up.
check_times() {
    local epoch=$SOURCE_DATE_EPOCH want times offset header member size
    want=$(date -u -d "@$epoch" '+%F %T')
    times=$(tar --full-time -tvzf "$tarball" | awk '{ print $4, $5 }' | sort -u)
    same_text "times in $tar_name.tar.gz" "$want" "$times"
    times=$({ dpkg-deb --fsys-tarfile "$deb" | tar --full-time -tv &&
        dpkg-deb --ctrl-tarfile "$deb" | tar --full-time -tv; } | awk '{ print $4, $5 }' | sort -u)
    same_text "times in $deb_name.deb" "$want" "$times"
    times=$(zipinfo -sT "$zip" | awk '$1 ~ /^[-d][-rwxsStT]+$/ && length($1) == 10 { print $(NF - 1) }' | sort -u)
    same_text "DOS times in $zip_name.zip" "$(date -u -d "@$((epoch + epoch % 2))" '+%Y%m%d.%H%M%S')" "$times"
    # ar member headers: name[16] mtime[12] owner[6] group[6] mode[8] size[10] "`\n".
    offset=8
    for member in debian-binary control.tar.xz data.tar.xz; do
        header=$(dd if="$deb" iflag=skip_bytes,count_bytes skip="$offset" count=60 status=none)
        same_text "ar time of $member" "$epoch" "$(printf '%s' "${header:16:12}" | tr -d ' ')"
        size=$(printf '%s' "${header:48:10}" | tr -d ' ')
        offset=$((offset + 60 + size + size % 2))
    done
    # gzip headers: no file name (flag 0x08) and a time of 0.
    for member in "$tarball" "$(unpacked deb)/usr/share/man/man1/logo2dat.1.gz" \
        "$(unpacked deb)/usr/share/doc/logo2dat/changelog.gz"; do
        header=$(od -An -tx1 -j3 -N5 -- "$member" | tr -d ' \n')
        same_text "gzip flags and time of ${member##*/}" 0000000000 "$header"
    done
}

# --- Run -------------------------------------------------------------------------------

for file in "$zip" "$tarball" "$deb" "$packages_dir/SHA256SUMS"; do
    [[ -f $file ]] || die "$file: no such file"
done
for file in "$fixture/logo.dat" "$fixture/stdout.txt" "$example" "$source_dir/README.md" \
    "$source_dir/LICENSE" "$source_dir/CHANGELOG.md"; do
    [[ -f $file ]] || die "$file: no such file"
done

check "checksums: sha256sum -c SHA256SUMS" check_checksums
check "zip: entries" check_zip_listing
check "tarball: entries, modes and owners" check_tar_listing
check ".deb: entries, modes and owners" check_deb_listing
check "zip: files as in the source (README and LICENSE with CR LF)" check_zip_files
check "tarball: files as in the source; static binary" check_tar_files
check ".deb: changelog and copyright" check_deb_files
check ".deb: control fields" check_deb_fields
check "tarball: bin/logo2dat converts the example" check_tar_run
check ".deb: /usr/bin/logo2dat converts the example" check_deb_run
wait_for_wine
check "zip: logo2dat.exe converts the example under wine" check_zip_run
check "man pages render without warnings" check_man_pages
check "no build paths in the packages" check_no_build_paths
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
    check "time stamps are SOURCE_DATE_EPOCH ($SOURCE_DATE_EPOCH)" check_times
else
    printf 'SKIP time stamps (SOURCE_DATE_EPOCH is not set)\n'
fi

printf '\nlintian %s:\n' "$deb_name.deb"
set +e
lintian_output=$(lintian --info --display-info --pedantic --fail-on error,warning -- "$deb" 2>&1)
lintian_status=$?
set -e
printf '%s\n' "$lintian_output"
check "lintian: no error and no warning" check_lintian

if [[ $failures -ne 0 ]]; then
    printf '\n%s: %d check(s) FAILED\n' "$me" "$failures"
    exit 1
fi
printf '\n%s: all checks passed\n' "$me"
