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

# The programs are linked as a native build links them, dynamically: the emulator takes the
# target's loader and libraries from the toolchain's tree (-L), the very ones they were linked
# against, given on its command line rather than in the environment, so that a test run by
# hand, or a program a test starts, finds them too.
find_program(QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -L ${sysroot})
