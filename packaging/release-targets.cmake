# The release targets, one call each: the system a program is built for and the packages made
# of it. CPack's packages, their tests, SHA256SUMS and the names the check script looks for all
# come from this table; a new target needs its toolchain file, a line here, a preset and a CI
# step.
#
# release_target(NAME [TOOLCHAIN FILE] [BUILD_ARGS ARG...] PACKAGES KIND...
#                [MACHINE ELF_MACHINE] [RUNNER COMMAND...])
#   NAME        the system, as the packages name it: logo2dat-VERSION-NAME.tar.gz and .zip.
#               A name that starts with "windows-" is built as logo2dat.exe.
#   TOOLCHAIN   the toolchain file under cmake/ of a nested cross build; none: this build.
#   BUILD_ARGS  more cache settings of that nested build.
#   PACKAGES    "tarball" (the static program), "deb:ARCH" (the dynamically linked one, for
#               Debian's ARCH), "zip" (the exe).
#   MACHINE     the ELF machine, as readelf names it, of the tarball's static program.
#   RUNNER      how the tests run the programs on this machine: wine, or an emulator.

release_target(linux-x86_64 PACKAGES tarball deb:amd64 MACHINE "Advanced Micro Devices X86-64")

# The nested build runs nothing: the emulator its toolchain file looks for is given by name
# alone, so that building needs no qemu (the tests that run the programs do). Its linker flags
# are its own, whatever the toolchain file starts them with: the .deb's program is dynamic.
# Its tests run the .deb's program with the loader and C library of libc6:arm64 (-L /), which
# its Depends names and dpkg-shlibdeps needs anyway; to the static program -L / changes nothing.
# (With the cross toolchain's loader, -L /usr/aarch64-linux-gnu, that loader would find
# libc6:arm64's libc.so.6 through /etc/ld.so.cache all the same: a pair of two builds of glibc.)
release_target(linux-aarch64 TOOLCHAIN aarch64-linux-gnu.cmake
               BUILD_ARGS -DQEMU_AARCH64=qemu-aarch64 -DCMAKE_EXE_LINKER_FLAGS=
               PACKAGES tarball deb:arm64 MACHINE AArch64 RUNNER qemu-aarch64 -L /)

release_target(windows-x86 TOOLCHAIN i686-w64-mingw32.cmake PACKAGES zip RUNNER wine)
