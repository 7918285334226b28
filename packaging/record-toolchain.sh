#!/usr/bin/env bash
# record-toolchain.sh BUILD_DIR... -- PACKAGE...
#
# The record of the toolchain that the bytes of a release's packages depend on, on standard
# output, which packing ships as TOOLCHAIN beside SHA256SUMS (pack.sh): the Debian packages,
# with their versions, that hold the compilers of each BUILD_DIR (its CMakeCache.txt), what they
# run and link in (cc1plus, as, ld, the C library, libgcc, libstdc++, musl, the mingw-w64
# runtime), cmake, which writes the packages' texts, the tools that pack, and the shared
# libraries of all of these (dpkg-deb's liblzma and zlib, say); and each PACKAGE,
# named as dpkg knows it (the C library whose symbols give the .debs' Depends). A rebuilder
# with other versions may get other bytes: verify-release.sh shows the difference.
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C

builds=()
while [[ $# -gt 0 && $1 != -- ]]; do
    builds+=("$1")
    shift
done
[[ ${1:-} == -- ]] && shift
named=("$@")

files=()
for build in "${builds[@]}"; do
    # The compilers as CMake found them, a toolchain file's too; none where a nested build was
    # not made.
    compiler=$(sed -n -E 's/^set\(CMAKE_CXX_COMPILER "(.+)"\)$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake \
        2>/dev/null || true)
    [[ -n $compiler ]] || continue
    files+=("$compiler")
    mapfile -t -O "${#files[@]}" files < <(sed -n -E 's/^set\(CMAKE_RC_COMPILER "(.+)"\)$/\1/p' \
        "$build"/CMakeFiles/*/CMakeRCCompiler.cmake 2>/dev/null || true
        sed -n 's/^CMAKE_STRIP:[A-Z]*=//p' "$build/CMakeCache.txt")
    for program in cc1plus as ld; do
        files+=("$("$compiler" "-print-prog-name=$program")")
    done
    # Each the compiler finds; one it does not, it names back bare.
    for library in libc.a libstdc++.a libgcc.a libgcc_eh.a crtbeginS.o crt1.o crt2.o libmingwex.a \
        libmsvcrt.a libwinpthread.a; do
        files+=("$("$compiler" "-print-file-name=$library")")
    done
    # musl of the same multiarch name, its ABI suffix kept (arm-linux-musleabihf), as
    # cmake/musl.cmake takes it.
    multiarch=$("$compiler" -print-multiarch 2>/dev/null || true)
    [[ $multiarch != *-linux-gnu* ]] || files+=("/usr/lib/${multiarch/-linux-gnu/-linux-musl}/libc.a")
done
for tool in cmake dpkg-deb dpkg-shlibdeps gzip tar zip awk md5sum sha256sum; do
    files+=("$(command -v "$tool" || true)")
done

paths=()
for file in "${files[@]}"; do
    [[ $file == /* ]] || file=$(command -v "$file" || true)
    [[ -n $file && -e $file ]] || continue
    paths+=("$(realpath -- "$file")")
done
# The shared libraries they load, for those that are programs of this machine: their own, not
# what this run preloads (faketime's library, under reprotest).
for path in "${paths[@]}"; do
    env -u LD_PRELOAD -u LD_LIBRARY_PATH ldd -- "$path" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' || true
done | sort -u >"${TMPDIR:-/tmp}/record-toolchain.$$"
mapfile -t -O "${#paths[@]}" paths <"${TMPDIR:-/tmp}/record-toolchain.$$"
rm -f -- "${TMPDIR:-/tmp}/record-toolchain.$$"
mapfile -t paths < <(for path in "${paths[@]}"; do realpath -- "$path"; done | sort -u)

# dpkg knows a file of a package that predates /usr merged by its path outside /usr.
declare -A owner=()
while IFS= read -r line; do
    packages=${line%%: /*} path=/${line#*: /}
    owner[$path]=${packages%%,*}
    owner[/usr$path]=${owner[/usr$path]:-${packages%%,*}}
done < <(dpkg-query --search -- "${paths[@]}" "${paths[@]/#\/usr\//\/}" 2>/dev/null || true)

unowned=()
packages=("${named[@]}")
for path in "${paths[@]}"; do
    if [[ -n ${owner[$path]:-} ]]; then
        packages+=("${owner[$path]}")
    else
        unowned+=("$path")
    fi
done

printf '# The Debian packages that the bytes of these packages depend on, as the machine that\n'
printf '# made them had them: package, version.\n'
if [[ -r /etc/os-release ]]; then
    printf '# %s, %s\n' "$(. /etc/os-release && printf '%s' "$PRETTY_NAME")" "$(dpkg --print-architecture)"
fi
dpkg-query --show --showformat='${binary:Package} ${Version}\n' -- "${packages[@]}" | sort -u
for path in "${unowned[@]}"; do
    printf '# in no Debian package: %s\n' "$path"
done
