#!/usr/bin/env bash
# compare-builds.sh DIR_A DIR_B
#
# Compares two directories of release packages byte for byte: the same file names, and
# each file the same. For a file that differs it shows where: diffoscope's report when it
# is installed, else the differences in the archive's entries, times and members.
# Exits 1 if anything differs.
set -euo pipefail
shopt -s inherit_errexit

me=${0##*/}
die() {
    printf '%s: %s\n' "$me" "$*" >&2
    exit 2
}

if [[ $# -ne 2 ]]; then
    printf 'usage: %s DIR_A DIR_B\n' "$me" >&2
    exit 2
fi
dir_a=$1 dir_b=$2
for dir in "$dir_a" "$dir_b"; do
    [[ -d $dir ]] || die "$dir: no such directory"
done
export LC_ALL=C TZ=UTC
unset TAR_OPTIONS

tmp=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-compare.XXXXXXXX") ||
    die "cannot make a temporary directory in ${TMPDIR:-/tmp}"
trap 'rm -rf -- "$tmp"' EXIT

# show_diff WHAT COMMAND...: the COMMAND's output on the file of A against that of B.
show_diff() {
    local what=$1 file=$2
    shift 2
    # Run in each directory, so that the path of the file is no difference.
    (cd -- "$dir_a" && "$@" "./$file") >"$tmp/a" 2>&1 || true
    (cd -- "$dir_b" && "$@" "./$file") >"$tmp/b" 2>&1 || true
    diff -u --label "$dir_a/$file: $what" --label "$dir_b/$file: $what" "$tmp/a" "$tmp/b" || true
}
zip_entries() { zipinfo -v "$1"; }
tar_entries() { tar --full-time -tvzf "$1"; }
gzip_header() { od -Ax -tx1 -N10 "$1"; }
ar_members() { ar tv "$1"; }
deb_info() { dpkg-deb --info "$1"; }
deb_entries() { dpkg-deb --fsys-tarfile "$1" | tar --full-time -tv; }
deb_control_entries() { dpkg-deb --ctrl-tarfile "$1" | tar --full-time -tv; }

# unpacked_differences FILE UNPACK: unpacks both into directories and names the files whose
# bytes differ, the thing to look at once the entries are the same.
unpacked_differences() {
    local file=$1 unpack=$2 side
    for side in a b; do
        rm -rf "$tmp/unpacked-$side"
        mkdir "$tmp/unpacked-$side"
    done
    "$unpack" "$dir_a/$file" "$tmp/unpacked-a" || return 0
    "$unpack" "$dir_b/$file" "$tmp/unpacked-b" || return 0
    diff -r -q "$tmp/unpacked-a" "$tmp/unpacked-b" | sed "s|$tmp/unpacked-a|A|g; s|$tmp/unpacked-b|B|g" || true
}
unpack_zip() { unzip -q "$1" -d "$2"; }
unpack_tar() { tar -xzf "$1" -C "$2"; }
unpack_deb() { dpkg-deb -x "$1" "$2" && dpkg-deb -e "$1" "$2/DEBIAN"; }

explain() { # file
    local file=$1
    if command -v diffoscope >/dev/null; then
        diffoscope --text - -- "$dir_a/$file" "$dir_b/$file" || true
        return
    fi
    printf '(diffoscope is not installed; showing the differences in entries, times and members)\n'
    case $file in
    *.zip)
        show_diff "entries" "$file" zip_entries
        unpacked_differences "$file" unpack_zip
        ;;
    *.tar.gz)
        show_diff "gzip header" "$file" gzip_header
        show_diff "entries" "$file" tar_entries
        unpacked_differences "$file" unpack_tar
        ;;
    *.deb)
        show_diff "ar members" "$file" ar_members
        show_diff "control" "$file" deb_info
        show_diff "control entries" "$file" deb_control_entries
        show_diff "entries" "$file" deb_entries
        unpacked_differences "$file" unpack_deb
        ;;
    *)
        diff -u -- "$dir_a/$file" "$dir_b/$file" | head -50 || true
        ;;
    esac
}

names_a=$(ls -A -- "$dir_a")
names_b=$(ls -A -- "$dir_b")
# Two empty directories are alike, but they are not two builds.
[[ -n $names_a ]] || die "$dir_a: empty"
[[ -n $names_b ]] || die "$dir_b: empty"
different=0
if [[ $names_a != "$names_b" ]]; then
    printf 'DIFFERENT file names:\n'
    diff -u --label "$dir_a" --label "$dir_b" <(printf '%s\n' "$names_a") <(printf '%s\n' "$names_b") || true
    different=1
fi
while IFS= read -r file; do
    [[ -n $file && -e $dir_b/$file ]] || continue
    if cmp -s -- "$dir_a/$file" "$dir_b/$file"; then
        printf 'same      %s\n' "$file"
    else
        printf 'DIFFERENT %s: %s\n' "$file" "$(cmp -- "$dir_a/$file" "$dir_b/$file" 2>&1 || true)"
        explain "$file"
        different=1
    fi
done <<<"$names_a"

if [[ $different -ne 0 ]]; then
    printf '%s: %s and %s differ\n' "$me" "$dir_a" "$dir_b"
    exit 1
fi
printf '%s: %s and %s are identical\n' "$me" "$dir_a" "$dir_b"
