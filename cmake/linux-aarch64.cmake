# Cross-compiles for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu and runs what it
# builds under qemu-aarch64 (cmake/linux-cross.cmake).
set(LOGO2DAT_CROSS_TRIPLE aarch64-linux-gnu)
set(LOGO2DAT_CROSS_PROCESSOR aarch64)
set(LOGO2DAT_CROSS_COMPILER_PACKAGE g++-aarch64-linux-gnu)
set(LOGO2DAT_CROSS_EMULATOR qemu-aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake")
