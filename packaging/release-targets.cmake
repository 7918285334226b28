# The release targets, one call each: the system a program is built for, how it is built and
# tested, and the packages made of it. The packages, their tests, SHA256SUMS, the names the
# check script looks for, CI's installs and cross builds, and the benchmark's rows all come
# from this table: a new target needs its toolchain file and a line here.
#
# release_target(NAME [CROSS] PACKAGES KIND... [MACHINE ELF_MACHINE] [RUNNER COMMAND...]
#                [APT PACKAGE...] [NOTICES PACKAGE...])
#   NAME        the system, as the packages name it: logo2dat-VERSION-NAME.tar.gz and .zip.
#               A name that starts with "windows-" is built as logo2dat.exe.
#   CROSS       built by the toolchain file cmake/NAME.cmake, in build/release/NAME, a build
#               that the release build nests and that the preset "cross" (LOGO2DAT_TARGET=NAME)
#               tests: configured alike, by the toolchain file and LOGO2DAT_TARGET=NAME alone,
#               which gives it what its PACKAGES need. Without CROSS, built by the release
#               build itself.
#   PACKAGES    "tarball" (the static program), "deb:ARCH" (the dynamically linked one, for
#               Debian's ARCH), "zip" (the exe).
#   MACHINE     the ELF machine, as readelf names it, of the tarball's static program.
#   RUNNER      how the package tests run the programs on this machine: wine, or an emulator.
#   APT         the Debian packages its build and its tests need, beside the native build's;
#               PACKAGE:ARCH after dpkg --add-architecture ARCH.
#   NOTICES     the Debian packages whose licences the tarball's or zip's THIRD-PARTY-NOTICES
#               must give, for the code they put into the static program or the exe (the
#               package test checks them; packaging/third-party-notices.cmake writes them).
#
# The file only calls release_target(), which its reader defines: packaging/packages.cmake for
# the build, packaging/list-release-targets.cmake for CI and the benchmark.

release_target(linux-x86_64 PACKAGES tarball deb:amd64 MACHINE "Advanced Micro Devices X86-64"
               APT musl-tools NOTICES musl-dev:amd64)

# The package tests run the .deb's program, the one dynamic program of its build, with the
# loader and C library of libc6:arm64 (-L /), which its Depends names and dpkg-shlibdeps needs
# anyway; to the static program -L / changes nothing. (With the cross toolchain's loader,
# -L /usr/aarch64-linux-gnu, that loader would find libc6:arm64's libc.so.6 through
# /etc/ld.so.cache all the same: a pair of two builds of glibc.)
release_target(linux-aarch64 CROSS PACKAGES tarball deb:arm64 MACHINE AArch64
               RUNNER qemu-aarch64 -L /
               APT g++-aarch64-linux-gnu musl-dev:arm64 libc6:arm64 qemu-user NOTICES musl-dev:arm64)

# 32-bit ARM (armhf: ARMv7 with hardware floating point, Raspberry Pi OS of 32 bits), tested as
# linux-aarch64 is.
release_target(linux-armhf CROSS PACKAGES tarball deb:armhf MACHINE ARM
               RUNNER qemu-arm -L /
               APT g++-arm-linux-gnueabihf musl-dev:armhf libc6:armhf qemu-user NOTICES musl-dev:armhf)

release_target(windows-x86 CROSS PACKAGES zip RUNNER wine
               APT g++-mingw-w64-i686 wine wine32:i386 NOTICES mingw-w64-i686-dev)
