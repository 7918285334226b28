#!/usr/bin/env bash
# make-packages.sh OUT_DIR VERSION SOURCE_DATE_EPOCH SOURCE_DIR STATIC_BINARY DEB_BINARY
#                  WINDOWS_EXE MAN_PAGE
#
# Makes the release packages of logo2dat VERSION and leaves exactly these files in OUT_DIR
# (other files there are removed; a directory there stops it):
#   logo2dat-VERSION-windows-x86.zip    logo2dat.exe, README.txt, LICENSE.txt, examples/
#   logo2dat-VERSION-linux-x86_64.tar.gz  bin/, share/man/man1/, share/doc/logo2dat/, examples/
#   logo2dat_VERSION_amd64.deb           /usr/bin/logo2dat, its man page, copyright, changelog
#   SHA256SUMS                           for `sha256sum -c SHA256SUMS` in OUT_DIR
#
# The packages are reproducible: the same inputs give the same bytes on any machine, in any
# directory, at any time, under any umask and time zone. Every time stamp is
# SOURCE_DATE_EPOCH, every owner root (0:0), every mode 0755 (directories, programs) or
# 0644, every file list sorted, and no path of the build machine is stored.
#
# LOGO2DAT_MAINTAINER ("Name <address>") sets the .deb's Maintainer and the signature of
# its changelog. The default has a real form and an address that cannot be delivered to.
set -euo pipefail

readonly default_maintainer='The logo2dat authors <logo2dat@users.noreply.invalid>'
maintainer=${LOGO2DAT_MAINTAINER:-$default_maintainer}

me=${0##*/}
die() {
    printf '%s: %s\n' "$me" "$*" >&2
    exit 1
}

if [[ $# -ne 8 ]]; then
    printf 'usage: %s OUT_DIR VERSION SOURCE_DATE_EPOCH SOURCE_DIR STATIC_BINARY DEB_BINARY WINDOWS_EXE MAN_PAGE\n' \
        "$me" >&2
    exit 2
fi
out_dir=$1 version=$2 epoch=$3 source_dir=$4
static_binary=$5 deb_binary=$6 windows_exe=$7 man_page=$8

# The packaging tools read these; a caller's settings must not change the bytes.
unset TAR_OPTIONS GZIP ZIPOPT ZIP DPKG_DEB_COMPRESSOR_TYPE DPKG_DEB_COMPRESSOR_LEVEL \
    DPKG_DEB_THREADS_MAX
export LC_ALL=C TZ=UTC SOURCE_DATE_EPOCH=$epoch

# --- Inputs ----------------------------------------------------------------------------

# A native Debian package: the version has no Debian revision, so no '-'.
[[ $version =~ ^[0-9][0-9A-Za-z.+~]*$ ]] ||
    die "VERSION '$version': must start with a digit and hold only letters, digits and . + ~"
[[ $epoch =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH '$epoch': not a number of seconds"
[[ $maintainer =~ ^[^[:space:]\<\>][^[:cntrl:]\<\>]*\ \<[^[:space:]\<\>@]+@[^[:space:]\<\>@]+\>$ ]] ||
    die "LOGO2DAT_MAINTAINER '$maintainer': not of the form 'Name <user@host>'"

require_file() { # what path
    [[ -f $2 ]] || die "$1 $2: no such file"
    [[ -r $2 ]] || die "$1 $2: not readable"
}
require_magic() { # what path hex-of-the-first-bytes kind
    local head
    head=$(od -An -tx1 -N$((${#3} / 2)) -- "$2" | tr -d ' \n') ||
        die "$1 $2: cannot be read"
    [[ $head == "$3" ]] || die "$1 $2: not $4"
}
has_interpreter() { # path
    local headers
    headers=$(readelf --program-headers --wide -- "$1") || die "$1: readelf failed"
    [[ $headers == *INTERP* ]]
}

for tool in tar gzip zip dpkg-deb dpkg-shlibdeps readelf sha256sum md5sum od; do
    command -v "$tool" >/dev/null || die "$tool is not installed"
done

[[ -d $source_dir ]] || die "SOURCE_DIR $source_dir: no such directory"
readme=$source_dir/README.md
license=$source_dir/LICENSE
changelog=$source_dir/CHANGELOG.md
example=$source_dir/examples/logo.txt
for file in "$readme" "$license" "$changelog" "$example"; do
    require_file "source file" "$file"
done
require_file STATIC_BINARY "$static_binary"
require_file DEB_BINARY "$deb_binary"
require_file WINDOWS_EXE "$windows_exe"
require_file MAN_PAGE "$man_page"
require_magic STATIC_BINARY "$static_binary" 7f454c46 "an ELF binary"
require_magic DEB_BINARY "$deb_binary" 7f454c46 "an ELF binary"
require_magic WINDOWS_EXE "$windows_exe" 4d5a "a Windows executable"
! has_interpreter "$static_binary" ||
    die "STATIC_BINARY $static_binary: dynamically linked; the tarball carries a static binary"
has_interpreter "$deb_binary" ||
    die "DEB_BINARY $deb_binary: statically linked; Debian wants a dynamically linked binary"

mkdir -p -- "$out_dir" || die "OUT_DIR $out_dir: cannot be created"
out_dir=$(cd -- "$out_dir" && pwd -P) || die "OUT_DIR $out_dir: cannot be entered"
source_real=$(cd -- "$source_dir" && pwd -P) || die "SOURCE_DIR $source_dir: cannot be entered"
# Everything in OUT_DIR is removed, so it must be a directory of its own.
case $source_real/ in
"$out_dir"/*) die "OUT_DIR $out_dir: holds the source tree, and everything in it would be removed" ;;
esac
# Old packages are files; a directory there means that OUT_DIR is the wrong directory.
not_files=$(find "$out_dir" -mindepth 1 -maxdepth 1 ! -type f -printf '%f ') ||
    die "OUT_DIR $out_dir: cannot be read"
[[ -z $not_files ]] ||
    die "OUT_DIR $out_dir: holds more than files (${not_files% }), so it is not emptied; empty it first"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/logo2dat-packages.XXXXXXXX") ||
    die "cannot make a temporary directory in ${TMPDIR:-/tmp}"
trap 'rm -rf -- "$tmp"' EXIT

# --- Helpers ---------------------------------------------------------------------------

copy() { # source destination mode
    install -D -m "$3" -- "$1" "$2" || die "cannot copy $1 to $2"
}
with_crlf() { # source destination: LF line ends to CR LF, CR LF ones left as they are
    mkdir -p -- "$(dirname -- "$2")" || die "cannot make the directory of $2"
    sed -e 's/\r$//' -e 's/$/\r/' -- "$1" >"$2" || die "cannot write $2 from $1"
}
gzip_to() { # source destination
    gzip -9n <"$1" >"$2" || die "cannot compress $1 to $2"
}
# Directories 0755, files 0644 unless they are listed as programs, all stamped with the
# epoch. Runs last on a tree: writing into a directory changes its time.
normalize_tree() { # root [program...]
    local root=$1 program
    shift
    find "$root" -type d -exec chmod u=rwx,go=rx,ug-s,-t {} + ||
        die "cannot set the modes of the directories in $root"
    find "$root" -type f -exec chmod u=rw,go=r,ug-s,-t {} + ||
        die "cannot set the modes of the files in $root"
    for program in "$@"; do
        chmod u=rwx,go=rx -- "$program" || die "cannot make $program executable"
    done
    if [[ -n $(find "$root" ! -type d ! -type f) ]]; then
        die "$root holds something other than files and directories"
    fi
    find "$root" -exec touch -h -d "@$epoch" {} + || die "cannot set the times in $root"
}

# --- Windows zip -----------------------------------------------------------------------

zip_name=logo2dat-$version-windows-x86
zip_root=$tmp/zip/$zip_name
copy "$windows_exe" "$zip_root/logo2dat.exe" 0755
with_crlf "$readme" "$zip_root/README.txt"
with_crlf "$license" "$zip_root/LICENSE.txt"
copy "$example" "$zip_root/examples/logo.txt" 0644
normalize_tree "$zip_root" "$zip_root/logo2dat.exe"

# Names come sorted on standard input, directories without -r: one entry each, in this
# order. -X leaves out the extra fields of Unix times and owners; DOS times are local
# times, and TZ is UTC.
mkdir -p "$tmp/out"
(cd "$tmp/zip" && find "$zip_name" | sort | zip -X -9 -q -@ "$tmp/out/$zip_name.zip") ||
    die "cannot make $zip_name.zip"

# --- Linux tarball ---------------------------------------------------------------------

tar_name=logo2dat-$version-linux-x86_64
tar_root=$tmp/tar/$tar_name
copy "$static_binary" "$tar_root/bin/logo2dat" 0755
copy "$man_page" "$tar_root/share/man/man1/logo2dat.1" 0644
copy "$readme" "$tar_root/share/doc/logo2dat/README.md" 0644
copy "$license" "$tar_root/share/doc/logo2dat/LICENSE" 0644
copy "$changelog" "$tar_root/share/doc/logo2dat/CHANGELOG.md" 0644
copy "$example" "$tar_root/examples/logo.txt" 0644
normalize_tree "$tar_root" "$tar_root/bin/logo2dat"

tar --create --file=- --directory="$tmp/tar" --format=gnu --sort=name \
    --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -- "$tar_name" |
    gzip -9n >"$tmp/out/$tar_name.tar.gz" ||
    die "cannot make $tar_name.tar.gz"

# --- Debian package --------------------------------------------------------------------

deb_name=logo2dat_${version}_amd64
# dpkg-shlibdeps works in a source tree: debian/control, the package in debian/logo2dat.
deb_tree=$tmp/deb
deb_root=$deb_tree/debian/logo2dat
doc_dir=$deb_root/usr/share/doc/logo2dat
copy "$deb_binary" "$deb_root/usr/bin/logo2dat" 0755
mkdir -p "$deb_root/usr/share/man/man1" "$doc_dir" "$deb_root/DEBIAN" ||
    die "cannot make the directories of the .deb in $deb_root"
gzip_to "$man_page" "$deb_root/usr/share/man/man1/logo2dat.1.gz"

# copyright, in Debian's machine-readable form, from LICENSE: its copyright line and the
# licence text after it, each line indented, blank lines as " .".
copyright_line=$(grep -m1 '^Copyright (c) ' -- "$license") ||
    die "$license: no line 'Copyright (c) YEAR HOLDER'"
{
    printf '%s\n' \
        'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        'Upstream-Name: logo2dat' \
        '' \
        'Files: *' \
        "Copyright: ${copyright_line#Copyright (c) }" \
        'License: Expat'
    awk 'seen && /[^[:space:]]/ { start = 1 }
         start { print (/[^[:space:]]/ ? " " $0 : " .") }
         /^Copyright \(c\) / { seen = 1 }' "$license"
} >"$doc_dir/copyright" || die "cannot write the copyright file from $license"
grep -q '^ Permission is hereby granted' "$doc_dir/copyright" ||
    die "$license: no licence text after its copyright line"

# The Debian changelog, from CHANGELOG.md: the entry of this version and every older one.
# "## [1.0.0] - 2026-12-20" starts an entry, "### Added" a group, "- " an item, and the
# items are wrapped to 79 columns.
debian_changelog=$tmp/changelog
awk -v version="$version" -v maintainer="$maintainer" '
    function flush_item() {
        if (item == "") return
        wrap("    - ", "      ", item)
        item = ""
    }
    function wrap(first, rest, text,    words, n, i, line) {
        n = split(text, words, " ")
        line = first words[1]
        for (i = 2; i <= n; i++) {
            if (length(line) + 1 + length(words[i]) > 79) {
                print line
                line = rest words[i]
            } else {
                line = line " " words[i]
            }
        }
        print line
    }
    function end_entry() {
        flush_item()
        if (!in_entry) return
        cmd = "date -u -R -d " date
        if ((cmd | getline stamp) <= 0) { bad = "cannot read the date " date; exit 1 }
        close(cmd)
        print ""
        print " -- " maintainer "  " stamp
        in_entry = 0
    }
    /^## \[/ {
        end_entry()
        if (!match($0, /^## \[[^]]+\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/)) {
            if (started && $0 !~ /^## \[Unreleased\]/) { bad = "bad entry line: " $0; exit 1 }
            next
        }
        v = substr($0, 5); sub(/\].*/, "", v)
        date = $NF
        if (v == version) started = 1
        if (!started) next
        if (entries++) print ""
        print "logo2dat (" v ") unstable; urgency=medium"
        print ""
        in_entry = 1
        next
    }
    !in_entry { next }
    /^### / { flush_item(); print "  * " substr($0, 5) ":"; next }
    /^- / { flush_item(); item = substr($0, 3); next }
    /^  +[^ ]/ && item != "" { line = $0; sub(/^ +/, "", line); item = item " " line; next }
    /^[[:space:]]*$/ { flush_item(); next }
    { bad = "cannot read line " NR ": " $0; exit 1 }
    END {
        if (bad == "") end_entry()
        if (bad != "") { print bad > "/dev/stderr"; exit 1 }
        if (!entries) { print "no entry \"## [" version "] - YYYY-MM-DD\"" > "/dev/stderr"; exit 1 }
    }' "$changelog" >"$debian_changelog" ||
    die "$changelog: cannot make the Debian changelog from it (see above)"
gzip_to "$debian_changelog" "$doc_dir/changelog.gz"

# md5sums lists the installed files, as dh_md5sums writes it.
(cd "$deb_root" && find usr -type f | sort | xargs -d '\n' md5sum) >"$deb_root/DEBIAN/md5sums" ||
    die "cannot write the md5sums of the .deb"

# Depends from the libraries and symbols the binary uses.
printf 'Source: logo2dat\n\nPackage: logo2dat\nArchitecture: amd64\n' >"$deb_tree/debian/control" ||
    die "cannot write $deb_tree/debian/control"
# A warning means that Depends may lack something: it stops the build too.
substvars=$(cd "$deb_tree" && dpkg-shlibdeps -O -edebian/logo2dat/usr/bin/logo2dat 2>"$tmp/shlibdeps.log") ||
    { cat "$tmp/shlibdeps.log" >&2; die "dpkg-shlibdeps failed on DEB_BINARY $deb_binary"; }
if [[ -s $tmp/shlibdeps.log ]]; then
    cat "$tmp/shlibdeps.log" >&2
    die "dpkg-shlibdeps warned about DEB_BINARY $deb_binary (see above)"
fi
depends=$(sed -n 's/^shlibs:Depends=//p' <<<"$substvars")
[[ -n $depends ]] || die "dpkg-shlibdeps found no dependencies of DEB_BINARY $deb_binary"

# Installed-Size in KiB as dpkg-gencontrol counts it: each file rounded up, 1 per directory.
installed_size=$(cd "$deb_root" && find . -path ./DEBIAN -prune -o -printf '%y %s\n' |
    awk '{ total += ($1 == "f") ? int(($2 + 1023) / 1024) : 1 } END { print total }') ||
    die "cannot measure the files of the .deb"

cat >"$deb_root/DEBIAN/control" <<EOF || die "cannot write the control file of the .deb"
Package: logo2dat
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: devel
Priority: optional
Description: turn a text-art logo into assembler data for a PC text-mode screen
 logo2dat reads logo.txt, a picture of ten rows of forty characters, from
 the current directory and writes logo.dat beside it: ten db lines of PC
 text-mode screen cells (character byte, attribute byte) that NASM, YASM
 and FASM read, for a boot loader or DOS program to copy into video memory.
 .
 A tilde becomes an invisible cell, an ampersand a solid one, and every
 other byte shows as itself in white on black. Lines are read under DOS
 text-mode rules on every system, and logo.dat is replaced only after the
 whole run has succeeded.
EOF

normalize_tree "$deb_root" "$deb_root/usr/bin/logo2dat"
# dpkg-deb takes the ar member times from SOURCE_DATE_EPOCH and clamps the tar ones to it.
# xz is always run on one thread, so the bytes do not depend on the machine's cores.
dpkg-deb --root-owner-group -Zxz -z6 --threads-max=1 --uniform-compression \
    --build "$deb_root" "$tmp/out/$deb_name.deb" >/dev/null ||
    die "dpkg-deb cannot build $deb_name.deb"

# --- Checksums, and into OUT_DIR -------------------------------------------------------

(cd "$tmp/out" && sha256sum -- "$zip_name.zip" "$tar_name.tar.gz" "$deb_name.deb" >SHA256SUMS) ||
    die "cannot write SHA256SUMS"
chmod u=rw,go=r -- "$tmp/out"/* || die "cannot set the modes of the packages"

find "$out_dir" -mindepth 1 -maxdepth 1 -type f -delete || die "OUT_DIR $out_dir: cannot empty it"
mv -- "$tmp/out"/* "$out_dir/" || die "cannot move the packages into $out_dir"
(cd "$out_dir" && ls -l -- *)
