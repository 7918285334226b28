# Cross-compiles for 32-bit ARM Linux with hardware floating point (Debian's armhf: ARMv7, the
# Raspberry Pi OS of 32 bits) with Debian's g++-arm-linux-gnueabihf and runs what it builds
# under qemu-arm (cmake/linux-cross.cmake).
set(LOGO2DAT_CROSS_TRIPLE arm-linux-gnueabihf)
set(LOGO2DAT_CROSS_PROCESSOR armv7l)
set(LOGO2DAT_CROSS_COMPILER_PACKAGE g++-arm-linux-gnueabihf)
set(LOGO2DAT_CROSS_EMULATOR qemu-arm)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
