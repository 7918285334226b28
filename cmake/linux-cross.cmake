# What the toolchain files of the Linux cross targets share (cmake/linux-aarch64.cmake,
# cmake/linux-armhf.cmake): Debian's cross compiler for LOGO2DAT_CROSS_TRIPLE, from
# LOGO2DAT_CROSS_COMPILER_PACKAGE, for the processor LOGO2DAT_CROSS_PROCESSOR, and what it builds
# run under the emulator LOGO2DAT_CROSS_EMULATOR (package qemu-user), without binfmt_misc:
# every test names the emulator itself, so a run does not depend on how the kernel is set up.

include("${CMAKE_CURRENT_LIST_DIR}/cross-programs.cmake")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LOGO2DAT_CROSS_PROCESSOR})

set(triple ${LOGO2DAT_CROSS_TRIPLE})
logo2dat_cross_program(LOGO2DAT_CROSS_CXX ${triple}-g++ ${LOGO2DAT_CROSS_COMPILER_PACKAGE})
set(CMAKE_CXX_COMPILER ${LOGO2DAT_CROSS_CXX})

# Debian's cross toolchain keeps the target's libraries and headers here.
set(sysroot /usr/${triple})
set(CMAKE_FIND_ROOT_PATH ${sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program linked statically (LOGO2DAT_LINK_STATICALLY, which CMakeLists.txt applies), as
# the release's Linux binary is: the emulator then needs no loader and no libraries for the
# target, and nothing on this machine can change what runs. (Dynamically linked, the target's
# loader would read this machine's /etc/ld.so.cache, and where the target's packages are
# installed beside the cross toolchain it would mix their libc with the toolchain's.) All but
# the .deb's program, which Debian wants dynamic: its tests run it with the loader and C
# library of the target's libc6 (packaging/release-targets.cmake).
set(LOGO2DAT_LINK_STATICALLY TRUE)

logo2dat_cross_emulator(${LOGO2DAT_CROSS_EMULATOR} qemu-user)
