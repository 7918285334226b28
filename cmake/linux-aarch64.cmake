# Cross-compiles for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu and runs what it
# builds under qemu-aarch64 (package qemu-user), without binfmt_misc: every test names the
# emulator itself, so a run does not depend on how the kernel is set up.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)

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
# loader would read this machine's /etc/ld.so.cache, and where arm64 packages are installed
# beside the cross toolchain it would mix their libc with the toolchain's.) All but the .deb's
# program, which Debian wants dynamic: its tests run it with the loader and C library of
# libc6:arm64 (packaging/release-targets.cmake).
set(LOGO2DAT_LINK_STATICALLY TRUE)

# The emulator runs the tests alone: a build without them (BUILD_TESTING OFF, as the release's
# rebuild by packaging/verify-release.sh has it) needs none, and try_compile's projects run
# nothing.
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT in_try_compile AND (BUILD_TESTING OR NOT DEFINED BUILD_TESTING))
    find_program(QEMU_AARCH64 qemu-aarch64 REQUIRED)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64})
endif()
