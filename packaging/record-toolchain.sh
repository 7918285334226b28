#!/usr/bin/env bash
# record-toolchain.sh RELEASE_PACKAGES
#
# The record of the toolchain that the bytes of a release's packages depend on, on standard
# output, which packing ships as TOOLCHAIN beside SHA256SUMS (pack.sh): the Debian packages,
# with their versions, whose files went into those bytes, each found where the build found it.
# For each build of RELEASE_PACKAGES (its "build DIR" lines): its C++ compiler, the compiler
# proper and the assembler and linker it runs, its strip, and windres with the preprocessor it
# runs on the resource script; every header the released programs' objects were compiled from
# (the compiler's own dependency files); every file the linker loaded into them (their link
# maps, PROGRAM.map). Then the tools that pack, as the build found them ("tool NAME PATH"),
# with the one library that writes the .debs' xz (dpkg-deb's liblzma), and each package named
# ("toolchain_package": the C library whose symbols give the .debs' Depends). Nothing that only
# runs the build (cmake's own libraries, make) is in it: a security update of those changes no
# byte. A rebuilder with other versions may get other bytes: verify-release.sh shows the
# difference.
set -euo pipefail
shopt -s inherit_errexit nullglob globstar
export LC_ALL=C

if [[ $# -ne 1 || ! -f $1 ]]; then
    echo "usage: ${0##*/} RELEASE_PACKAGES" >&2
    exit 2
fi
builds=() named=() tools=() source_dir=''
while read -r keyword rest; do
    case $keyword in
    build) builds+=("$rest") ;;
    toolchain_package) named+=("$rest") ;;
    # The tools that write the bytes a rebuild makes again: not git, whose source archive is
    # what a rebuild starts from, nor gpg, whose signature no rebuild makes, nor bash.
    tool)
        case ${rest%% *} in
        dpkg-shlibdeps | dpkg-deb | awk | gzip | tar | zip | md5sum | sha256sum) tools+=("${rest#* }") ;;
        esac
        ;;
    cmake) tools+=("$rest") ;; # which writes the packages' texts
    source_dir) source_dir=$rest ;;
    esac
done <"$1"

# cmake_value FILE NAME: the value that CMake's FILE (CMakeCXXCompiler.cmake, say) sets NAME to.
cmake_value() {
    sed -n -E "s/^set\\($2 \"(.+)\"\\)\$/\\1/p" "$1"
}

files=()
programs=() # the compilers' and binutils' programs, whose own libraries count
for build in "${builds[@]}"; do
    # A nested build that was not made has no compiler yet, and nothing in the packages.
    compilers=("$build"/CMakeFiles/*/CMakeCXXCompiler.cmake)
    [[ ${#compilers[@]} -gt 0 ]] || continue
    compiler=$(cmake_value "${compilers[0]}" CMAKE_CXX_COMPILER)
    programs+=("$compiler" "$(sed -n 's/^CMAKE_STRIP:[A-Z]*=//p' "$build/CMakeCache.txt")")
    for program in cc1plus collect2 as ld; do
        programs+=("$("$compiler" "-print-prog-name=$program")")
    done
    # windres runs the C preprocessor of its own prefix, from its own directory, on the
    # resource script.
    for rc_file in "$build"/CMakeFiles/*/CMakeRCCompiler.cmake; do
        rc=$(cmake_value "$rc_file" CMAKE_RC_COMPILER)
        [[ $rc == /* ]] || rc=$(command -v -- "$rc")
        preprocessor=$(dirname -- "$rc")/$(basename -- "$rc" | sed 's/windres$/gcc/')
        programs+=("$rc" "$preprocessor" "$("$preprocessor" -print-prog-name=cc1)")
        for script in "$build"/*.rc; do
            mapfile -t -O "${#files[@]}" files < <("$preprocessor" -E -xc -DRC_INVOKED -M "$script" |
                sed 's/\\$//' | tr ' ' '\n' | grep '^/')
        done
    done
    # The headers of the released programs' objects, as the compiler wrote them down.
    for depfile in "$build"/CMakeFiles/{logo2dat,logo2dat_deb,logo2dat_core}.dir/**/*.d; do
        mapfile -t -O "${#files[@]}" files < <(sed 's/\\$//' "$depfile" | tr ' ' '\n' | grep '^/')
    done
    # What the linker loaded into them: objects, archives, shared libraries.
    for map in "$build"/logo2dat.map "$build"/logo2dat.exe.map "$build"/deb/logo2dat.map; do
        [[ -f $map ]] || continue
        mapfile -t -O "${#files[@]}" files < <(awk '$1 == "LOAD" && $2 ~ /^\// { print $2 }' "$map")
    done
done
files+=("${tools[@]}")
# Each program as the file system has it, a bare name (as, of -print-prog-name) where PATH has it.
for program in "${programs[@]}"; do
    [[ -z $program || $program == /* ]] || program=$(command -v -- "$program" || true)
    [[ -n $program && -e $program ]] && files+=("$(realpath -- "$program")")
done
# The shared libraries of those programs that their own source package builds (binutils'
# libbfd, in libbinutils): not the C library or zlib they run on, which write no byte.
libraries=()
for program in "${programs[@]}"; do
    [[ -z $program || $program == /* ]] || program=$(command -v -- "$program" || true)
    [[ -n $program && -e $program ]] || continue
    while read -r library; do
        libraries+=("$(realpath -- "$program")=$(realpath -- "$library")")
    done < <(env -u LD_PRELOAD -u LD_LIBRARY_PATH ldd -- "$program" 2>/dev/null |
        awk '$2 == "=>" && $3 ~ /^\// { print $3 }' || true)
done
dpkg_deb=''
for path in "${tools[@]}"; do
    [[ ${path##*/} != dpkg-deb ]] || dpkg_deb=$path
done
if [[ -n $dpkg_deb ]]; then
    mapfile -t -O "${#files[@]}" files < <(env -u LD_PRELOAD -u LD_LIBRARY_PATH ldd -- "$dpkg_deb" |
        awk '$1 ~ /^liblzma\./ && $3 ~ /^\// { print $3 }')
fi

# Each file once, as the file system has it: not the sources or the build's own files.
source_dir=$(realpath -- "$source_dir")
top_build=$(realpath -- "${builds[0]}")
mapfile -t paths < <(printf '%s\n' "${files[@]}" | sort -u | grep -v '^$' | xargs -d '\n' realpath -e -q -- |
    sort -u | grep -v -F -e "$source_dir/" -e "$top_build/" || true)

# dpkg knows a file of a package that predates /usr merged by its path outside /usr.
declare -A owner=()
while IFS= read -r line; do
    packages=${line%%: /*} path=/${line#*: /}
    owner[$path]=${packages%%,*}
    owner[/usr$path]=${owner[/usr$path]:-${packages%%,*}}
done < <(dpkg-query --search -- "${paths[@]}" "${paths[@]/#\/usr\//\/}" "${libraries[@]#*=}" \
    "${libraries[@]/#*=\/usr\//\/}" 2>/dev/null || true)
# The source package of each package.
declare -A source_of=()
while read -r package source; do
    source_of[$package]=$source
done < <(dpkg-query --show --showformat='${binary:Package} ${source:Package}\n' 2>/dev/null)

unowned=()
packages=("${named[@]}")
for path in "${paths[@]}"; do
    if [[ -n ${owner[$path]:-} ]]; then
        packages+=("${owner[$path]}")
    else
        unowned+=("$path")
    fi
done
for pair in "${libraries[@]}"; do
    program=${pair%%=*} library=${pair#*=}
    [[ -n ${owner[$program]:-} && -n ${owner[$library]:-} ]] || continue
    [[ ${source_of[${owner[$library]}]:-} != "${source_of[${owner[$program]}]:-}" ]] ||
        packages+=("${owner[$library]}")
done

printf '# The Debian packages whose files went into the bytes of these packages, as the machine\n'
printf '# that made them had them: package, version.\n'
if [[ -r /etc/os-release ]]; then
    printf '# %s, %s\n' "$(. /etc/os-release && printf '%s' "$PRETTY_NAME")" "$(dpkg --print-architecture)"
fi
dpkg-query --show --showformat='${binary:Package} ${Version}\n' -- "${packages[@]}" | sort -u
for path in "${unowned[@]}"; do
    printf '# in no Debian package: %s\n' "$path"
done
